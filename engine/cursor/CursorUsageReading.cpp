/*
 * Obtains and vouches for readings of Cursor's included usage: it admits work against a fresh
 * reading, confirms the monthly limit the readings are judged by, and has Cursor fetch its usage
 * again when the cached figures are stale. Nearly every path first runs the snapshot refresh,
 * which reports problems in the shared backend state instead of throwing, so that state is checked
 * afterwards. The state can change during each co_await, so values needed later are copied
 * beforehand and the account is compared again after the wait. Confirmed limits go to the
 * registry, and outcomes to the snapshot's usage capabilities.
 */
#include "engine/cursor/CursorUsageReading.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::int64_t smallestLimitCents = 1;
constexpr std::int64_t largestLimitCents = 1'000'000'000;
// Automatic refreshes of Cursor's usage cache wait this long after an attempt and after a success.
constexpr double usageRefreshAfterAttempt = 30;
constexpr double usageRefreshAfterSuccess = 300;

// Both bounds are accepted: 1 and 1'000'000'000 pass, 0 and 1'000'000'001 do not. A stored limit
// is checked here as well as a newly entered one.
bool isLimitInRange(std::int64_t cents) {
    return cents >= smallestLimitCents && cents <= largestLimitCents;
}

} // namespace

CursorUsageReading::CursorUsageReading(CursorBackendState& state, CursorSnapshotRefresh& refresh)
    : state_(state)
    , refresh_(refresh) {}

// Forces an account read, takes a reading for the target and records it as that target's
// admission. A failure while reading or checking it removes the target's earlier admission, and
// the exception still reaches the caller.
boost::asio::awaitable<WorkAllowance> CursorUsageReading::admit(const AgentTargetIdentity& identity) {
    co_await refresh_.run(true);
    // The refresh does not throw when it fails, so the missing account or the issue it leaves
    // behind is what stops admission here.
    if (!state_.account || state_.stored.authorizedAccountID != identity.accountID ||
        state_.account->id != identity.accountID || state_.snapshot.issue) {
        throw Refusal::unavailable("Cursor account changed or is unavailable");
    }
    const CursorAccount account = *state_.account;
    try {
        WorkAllowance reading;
        // An injected reader takes precedence for both surfaces. The local shared_ptr keeps it
        // alive while the coroutine is suspended.
        if (const std::shared_ptr<CursorAllowanceReader> allowances = state_.connections.allowances) {
            reading = co_await allowances->read(account, identity);
        } else if (identity.surface == AgentExecutionSurface::cli) {
            reading = refresh_.includedAllowance(account);
        } else if (state_.connections.desktopUsage && state_.stored.usageQualification) {
            const std::shared_ptr<CursorDesktopUsage> desktopUsage = state_.connections.desktopUsage;
            reading = co_await desktopUsage->read(account, identity, *state_.stored.usageQualification);
        } else {
            throw Refusal::unavailable("Cursor desktop model routing still needs native qualification");
        }
        // A reading for another account, or one that does not say outright that the model is
        // included, counts as a failure. Thrown inside the try, it also goes through the handler
        // below.
        if (reading.accountID != account.id || reading.includedModelEligible != true)
            throw DataFault(DataFault::invalid);
        state_.admissions.insert_or_assign(identity, reading);
        state_.snapshot.usage = AgentCapability{true, reading.source};
        co_return reading;
    } catch (const std::exception& error) {
        state_.admissions.erase(identity);
        state_.snapshot.usage = AgentCapability{false, error.what()};
        throw;
    }
}

// Prefers a known desktop chat with a qualified preflight, and falls back to the first known
// command-line chat in the list's name order. Gives none while the snapshot has an issue.
std::optional<AgentTargetIdentity> CursorUsageReading::inventoryTarget() const {
    if (state_.snapshot.issue)
        return std::nullopt;
    for (const CodexThreadState& chat : state_.snapshot.chats) {
        if (!chat.known || !chat.identity || chat.identity->surface != AgentExecutionSurface::desktop)
            continue;
        const auto preflight = state_.desktopPreflights.find(*chat.identity);
        if (preflight != state_.desktopPreflights.end() && preflight->second.qualified)
            return chat.identity;
    }
    if (!state_.snapshot.cli.qualified)
        return std::nullopt;
    // A chat that belongs to another executable than the current command-line tool is passed over.
    const std::string executable = state_.cliExecutable();
    const auto chat = std::ranges::find_if(state_.snapshot.chats, [&](const CodexThreadState& candidate) {
        return candidate.known && candidate.identity &&
               candidate.identity->surface == AgentExecutionSurface::cli &&
               candidate.identity->executable == executable;
    });
    return chat == state_.snapshot.chats.end() ? std::nullopt : chat->identity;
}

// Confirms a limit in a strict order: refresh, check, trial reading, store. A trial reading that
// throws leaves the stored qualification as it was.
boost::asio::awaitable<void> CursorUsageReading::qualify(std::int64_t includedMonthlyLimitCents) {
    co_await refresh_.run(true);
    if (state_.stopped || !state_.account || state_.stored.authorizedAccountID != state_.account->id ||
        !isLimitInRange(includedMonthlyLimitCents) || state_.account->model.empty()) {
        throw Refusal::invalid("Bind Brinlow and confirm its included monthly allowance");
    }
    const CursorUsageQualification qualification{.accountID = state_.account->id,
                                                 .desktopVersion = state_.account->desktopVersion,
                                                 .model = state_.account->model,
                                                 .includedLimitCents = includedMonthlyLimitCents};
    // Only a limit that Cursor's own reading accepts is kept.
    (void)CursorNativeUsage(state_.installation).read(*state_.account, qualification, state_.now());
    CursorRegistryState next = state_.stored;
    next.usageQualification = qualification;
    state_.store(std::move(next));
    // Publishes the new limit and usage; unforced, so the account read moments ago can serve
    // again.
    co_await refresh_.run(false);
}

// Renews the stored qualification on explicit request. It needs the selected desktop target, which
// the refresh sets only after a qualified preflight, and it is not held back by the automatic
// back-off.
boost::asio::awaitable<void> CursorUsageReading::refreshForQualification() {
    co_await refresh_.run(true);
    if (state_.paused || state_.stopped || !state_.account ||
        state_.stored.authorizedAccountID != state_.account->id || !state_.stored.usageQualification ||
        state_.stored.usageQualification->accountID != state_.account->id ||
        !isLimitInRange(state_.stored.usageQualification->includedLimitCents) ||
        !state_.snapshot.selectedDesktopTarget || !state_.connections.desktopUsage) {
        throw Refusal::unavailable("Select the verified Cursor account and confirm its included allowance");
    }
    const CursorAccount account = *state_.account;
    const CursorUsageQualification qualification = *state_.stored.usageQualification;
    const AgentTargetIdentity target = *state_.snapshot.selectedDesktopTarget;
    const std::shared_ptr<CursorDesktopUsage> desktopUsage = state_.connections.desktopUsage;
    co_await desktopUsage->refresh(account, qualification, true);
    // Reads the account directly, not from the cached copy, and compares it whole, so a difference
    // other than the id also ends the check.
    const CursorAccount fresh = co_await state_.connections.cli->account();
    if (state_.paused || state_.stopped || fresh != account)
        throw Refusal::unavailable("Cursor account changed during the explicit usage check");
    const WorkAllowance reading = co_await desktopUsage->read(fresh, target, qualification);
    if (state_.paused || state_.stopped || state_.stored.authorizedAccountID != account.id ||
        state_.account != account || reading.accountID != account.id ||
        reading.includedModelEligible != true ||
        !CursorReadingAge::admission().accepts(reading.observedAt, state_.now())) {
        throw Refusal::unavailable("The native included reading is not fresh");
    }
    // Copied only now, after the last wait, so that registry changes made meanwhile are kept. The
    // confirmed limit carries over, while the version and model come from the account just
    // checked.
    CursorRegistryState next = state_.stored;
    next.usageQualification =
        CursorUsageQualification{.accountID = account.id,
                                 .desktopVersion = account.desktopVersion,
                                 .model = account.model,
                                 .includedLimitCents = qualification.includedLimitCents};
    state_.store(std::move(next));
    state_.snapshot.usage = AgentCapability{true, reading.source};
}

// Publishes each outcome, refusals and waits included, as the snapshot's usageRefresh.
boost::asio::awaitable<AgentCapability> CursorUsageReading::refreshIfNeeded() {
    AgentCapability outcome = co_await refreshNativeUsage();
    state_.snapshot.usageRefresh = outcome;
    co_return outcome;
}

boost::asio::awaitable<AgentCapability> CursorUsageReading::refreshNativeUsage() {
    if (state_.paused || state_.stopped || refreshingUsage_ || !state_.account ||
        !state_.connections.desktopUsage || state_.stored.authorizedAccountID != state_.account->id ||
        !state_.stored.usageQualification) {
        co_return AgentCapability{false, "Native usage refresh is unavailable or paused"};
    }
    const CursorAccount account = *state_.account;
    try {
        (void)refresh_.includedAllowance(account);
        co_return AgentCapability{true, "Native usage is fresh"};
    } catch (const std::exception& error) {
        // Only staleness leads to a fetch, and it is recognised by this phrase in the error text.
        // Rewording that message in the reader would turn stale readings into plain failures.
        if (std::string_view(error.what()).find("older than 60 seconds") == std::string_view::npos)
            co_return AgentCapability{false, error.what()};
    }
    // Cursor's cached reading is stale: have Cursor fetch it again, at most once per back-off.
    if (nextUsageRefresh_ && state_.now() < *nextUsageRefresh_)
        co_return AgentCapability{false, "Waiting for Cursor's native usage cache to expire"};
    // Set before the first suspension, so that an overlapping call is turned away, and cleared on
    // each way out below.
    refreshingUsage_ = true;
    // The short wait is set before the fetch so that a failure is held back too. An attempt at
    // 1000 that fails allows the next at 1030; a fetch that finishes at 1005 moves it to 1305.
    nextUsageRefresh_ = state_.now().advanced(usageRefreshAfterAttempt);
    std::optional<std::string> failure;
    try {
        const std::shared_ptr<CursorDesktopUsage> desktopUsage = state_.connections.desktopUsage;
        co_await desktopUsage->refresh(account, *state_.stored.usageQualification, false);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        refreshingUsage_ = false;
        co_return AgentCapability{false, *failure};
    }
    nextUsageRefresh_ = state_.now().advanced(usageRefreshAfterSuccess);
    co_await refresh_.run(true);
    refreshingUsage_ = false;
    if (state_.paused || state_.stopped || !state_.account || state_.account->id != account.id)
        co_return AgentCapability{false, "Cursor account or runtime changed during usage refresh"};
    // A completed fetch is not proof enough: the reading must now pass the check that found it
    // stale. If it fails, the longer wait still applies.
    try {
        (void)refresh_.includedAllowance(*state_.account);
    } catch (const std::exception& error) {
        co_return AgentCapability{false, error.what()};
    }
    co_return AgentCapability{true, "Native usage fetch and original timestamps verified"};
}

} // namespace corvane
