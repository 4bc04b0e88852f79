// The backend's usage and allowance: the included-allowance reading of one target, admitted for
// its next send; the user's confirmed monthly limit; and the refresh of Cursor's own usage cache
// when its reading has gone stale.

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "networking/cursor/CursorNativeUsage.hpp"

#include <algorithm>

namespace corvane {
namespace {

// Both ends are included: 1 cent passes and 0 does not, and the upper end is 10,000,000 whole
// currency units.
constexpr std::int64_t smallestLimitCents = 1;
constexpr std::int64_t largestLimitCents = 1'000'000'000;
// Automatic refreshes of Cursor's usage cache wait this long after an attempt and after a success.
constexpr double usageRefreshAfterAttempt = 30;
constexpr double usageRefreshAfterSuccess = 300;

bool isLimitInRange(std::int64_t cents) {
    return cents >= smallestLimitCents && cents <= largestLimitCents;
}

} // namespace

// The configuration plays no part in the reading; only the target's identity does.
asio::awaitable<WorkAllowance>
CursorExecutionBackend::allowance(AgentTargetIdentity identity, ContinuationConfiguration /*configuration*/) {
    return onStrand([this, identity = std::move(identity)]() -> asio::awaitable<WorkAllowance> {
        co_return co_await admitAllowance(identity);
    });
}

// Forces an account read first, so that an admission never rests on a cached account. A good
// reading is stored in admissions_ under the target and returned; any failure after the account
// check removes the target's earlier admission.
asio::awaitable<WorkAllowance> CursorExecutionBackend::admitAllowance(const AgentTargetIdentity& identity) {
    co_await refreshOnStrand(true);
    if (!account_ || stored_.authorizedAccountID != identity.accountID ||
        account_->id != identity.accountID || value_.issue) {
        throw Refusal::unavailable("Cursor account changed or is unavailable");
    }
    // A copy, because the readers below are awaited and account_ may change or be reset meanwhile.
    const CursorAccount account = *account_;
    try {
        WorkAllowance reading;
        // An injected reader comes first for either surface. Otherwise the CLI uses the native
        // reading, and a desktop target needs both its own reader and a confirmed limit; lacking
        // either, it is refused.
        if (closures_.usageReader) {
            reading = co_await closures_.usageReader(account, identity);
        } else if (identity.surface == AgentExecutionSurface::cli) {
            reading = includedAllowanceIssue(account);
        } else if (closures_.desktopUsageReader && stored_.usageQualification) {
            reading = co_await closures_.desktopUsageReader(account, identity, *stored_.usageQualification);
        } else {
            throw Refusal::unavailable("Cursor desktop model routing still needs native qualification");
        }
        // Eligibility must be stated outright: an unset value is refused just like false. The
        // throw lands in the handler below, so a bad reading also withdraws the earlier admission.
        if (reading.accountID != account.id || reading.includedModelEligible != true)
            throw DataFault(DataFault::invalid);
        admissions_.insert_or_assign(identity, reading);
        value_.usage = AgentCapability{true, reading.source};
        co_return reading;
    } catch (const std::exception& error) {
        // Without this, a later send could still find the admission from an earlier, successful
        // reading. The error is then passed on to the caller.
        admissions_.erase(identity);
        value_.usage = AgentCapability{false, error.what()};
        throw;
    }
}

asio::awaitable<std::optional<AgentTargetIdentity>> CursorExecutionBackend::usageInventoryTarget() {
    return onStrand(
        [this]() -> asio::awaitable<std::optional<AgentTargetIdentity>> { co_return inventoryTarget(); });
}

// Uses only what the last refresh published. A known desktop chat with a qualified preflight comes
// first; failing that, the first known CLI chat in list order that runs the current executable,
// provided CLI delivery is qualified. A standing issue gives no target at all.
std::optional<AgentTargetIdentity> CursorExecutionBackend::inventoryTarget() const {
    if (value_.issue)
        return std::nullopt;
    for (const CodexThreadState& chat : value_.chats) {
        if (!chat.known || !chat.identity || chat.identity->surface != AgentExecutionSurface::desktop)
            continue;
        // The refresh probes only the selected desktop chat, so other desktop chats usually have
        // no entry and are passed over.
        const auto preflight = desktopPreflights_.find(*chat.identity);
        if (preflight != desktopPreflights_.end() && preflight->second.qualified)
            return chat.identity;
    }
    if (!value_.cli.qualified)
        return std::nullopt;
    const std::string executable = cliExecutable();
    const auto chat = std::ranges::find_if(value_.chats, [&](const CodexThreadState& candidate) {
        return candidate.known && candidate.identity &&
               candidate.identity->surface == AgentExecutionSurface::cli &&
               candidate.identity->executable == executable;
    });
    return chat == value_.chats.end() ? std::nullopt : chat->identity;
}

// The order matters: a forced refresh settles the account, the limit is tried against the native
// reading, and only then is it saved. If that reading throws, the previously confirmed limit stays
// in force.
asio::awaitable<void> CursorExecutionBackend::qualifyUsage(std::int64_t includedMonthlyLimitCents) {
    return onStrand([this, includedMonthlyLimitCents]() -> asio::awaitable<void> {
        co_await refreshOnStrand(true);
        if (stopped_ || !account_ || stored_.authorizedAccountID != account_->id ||
            !isLimitInRange(includedMonthlyLimitCents) || account_->model.empty()) {
            throw Refusal::invalid("Bind Brinlow and confirm its included monthly allowance");
        }
        // The limit is tied to the account, desktop version and model of this moment.
        const CursorUsageQualification qualification{.accountID = account_->id,
                                                     .desktopVersion = account_->desktopVersion,
                                                     .model = account_->model,
                                                     .includedLimitCents = includedMonthlyLimitCents};
        // Only a limit that Cursor's own reading accepts is kept.
        (void)CursorNativeUsage(installation_).read(*account_, qualification, now());
        // Saved from a copy first, so memory takes the new limit only once it is stored.
        CursorRegistryState next = stored_;
        next.usageQualification = qualification;
        registry_.save(next);
        stored_ = std::move(next);
        // Publishes the new limit and usage. It is not forced, so the account just read is reused
        // while it is recent enough.
        co_await refreshOnStrand(false);
    });
}

// An explicit check that makes Cursor fetch its usage and then proves the result through the
// desktop reader. It needs a confirmed limit in range and a desktop target that passed its
// preflight in the refresh just made.
asio::awaitable<void> CursorExecutionBackend::refreshUsageForQualification() {
    return onStrand([this]() -> asio::awaitable<void> {
        co_await refreshOnStrand(true);
        if (paused_ || stopped_ || !account_ || stored_.authorizedAccountID != account_->id ||
            !stored_.usageQualification || stored_.usageQualification->accountID != account_->id ||
            !isLimitInRange(stored_.usageQualification->includedLimitCents) ||
            !value_.selectedDesktopTarget || !closures_.manualUsageRefresh || !closures_.desktopUsageReader) {
            throw Refusal::unavailable(
                "Select the verified Cursor account and confirm its included allowance");
        }
        // Account, limit and target are copied before the awaits, so that every later step and
        // comparison uses the same three values.
        const CursorAccount account = *account_;
        const CursorUsageQualification qualification = *stored_.usageQualification;
        const AgentTargetIdentity target = *value_.selectedDesktopTarget;
        co_await closures_.manualUsageRefresh(account, qualification);
        // Reads the account directly, bypassing the cache and the shared read, and demands that
        // all of it be equal. A changed model or version therefore stops the check, not just
        // another account ID.
        const CursorAccount fresh = co_await closures_.accountReader();
        if (paused_ || stopped_ || fresh != account)
            throw Refusal::unavailable("Cursor account changed during the explicit usage check");
        const WorkAllowance reading = co_await closures_.desktopUsageReader(fresh, target, qualification);
        // Everything is tested again because the desktop read was awaited too. The reading must
        // also be recent enough for an admission on the qualification clock, so an old cached
        // value does not pass.
        if (paused_ || stopped_ || stored_.authorizedAccountID != account.id || account_ != account ||
            reading.accountID != account.id || reading.includedModelEligible != true ||
            !CursorReadingAge::admission().accepts(reading.observedAt, closures_.qualificationNow())) {
            throw Refusal::unavailable("The native included reading is not fresh");
        }
        CursorRegistryState next = stored_;
        // The confirmed limit is unchanged; it is tied anew to the present desktop version and
        // model.
        next.usageQualification =
            CursorUsageQualification{.accountID = account.id,
                                     .desktopVersion = account.desktopVersion,
                                     .model = account.model,
                                     .includedLimitCents = qualification.includedLimitCents};
        registry_.save(next);
        stored_ = std::move(next);
        value_.usage = AgentCapability{true, reading.source};
    });
}

// Keeps the outcome in value_.usageRefresh as well as returning it, so refusals and waits are
// published too.
asio::awaitable<AgentCapability> CursorExecutionBackend::refreshUsageIfNeeded() {
    return onStrand([this]() -> asio::awaitable<AgentCapability> {
        AgentCapability outcome = co_await refreshNativeUsage();
        value_.usageRefresh = outcome;
        co_return outcome;
    });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::refreshNativeUsage() {
    // refreshingUsage_ turns away a second call while the first is suspended in an await. These
    // refusals leave the back-off time untouched.
    if (paused_ || stopped_ || refreshingUsage_ || !account_ || !closures_.usageRefresh ||
        stored_.authorizedAccountID != account_->id || !stored_.usageQualification) {
        co_return AgentCapability{false, "Native usage refresh is unavailable or paused"};
    }
    const CursorAccount account = *account_;
    try {
        (void)includedAllowanceIssue(account);
        co_return AgentCapability{true, "Native usage is fresh"};
    } catch (const std::exception& error) {
        // Only an error containing this phrase means that the reading is merely stale; any other
        // is returned as it is, with no fetch. The test depends on the wording of the native usage
        // reader.
        if (std::string_view(error.what()).find("older than 60 seconds") == std::string_view::npos)
            co_return AgentCapability{false, error.what()};
    }
    // Cursor's cached reading is stale: have Cursor fetch it again, at most once per back-off.
    if (nextUsageRefresh_ && now() < *nextUsageRefresh_)
        co_return AgentCapability{false, "Waiting for Cursor's native usage cache to expire"};
    refreshingUsage_ = true;
    // The short wait is set before the fetch, so a failed attempt is held back as well. An attempt
    // at 0 that fails blocks the next until 30; one that succeeds at 4 blocks it until 304.
    nextUsageRefresh_ = now().advanced(usageRefreshAfterAttempt);
    std::optional<std::string> failure;
    try {
        co_await closures_.usageRefresh(account, *stored_.usageQualification);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        refreshingUsage_ = false;
        co_return AgentCapability{false, *failure};
    }
    nextUsageRefresh_ = now().advanced(usageRefreshAfterSuccess);
    // The flag stays set during this refresh, which also awaits, so no second fetch can start
    // before the new state is in place.
    co_await refreshOnStrand(true);
    refreshingUsage_ = false;
    if (paused_ || stopped_ || !account_ || account_->id != account.id)
        co_return AgentCapability{false, "Cursor account or runtime changed during usage refresh"};
    // A completed fetch is not taken as proof. The reading is made again, and an error, even one
    // that it is still stale, becomes the outcome.
    try {
        (void)includedAllowanceIssue(*account_);
    } catch (const std::exception& error) {
        co_return AgentCapability{false, error.what()};
    }
    co_return AgentCapability{true, "Native usage fetch and original timestamps verified"};
}

} // namespace corvane
