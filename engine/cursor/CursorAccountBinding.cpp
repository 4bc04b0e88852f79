/*
 * Keeps the signed-in Cursor account current in the shared state and turns it into routing
 * contexts or a saved authorisation. A reading taken here enters the state together with its time,
 * and each use measures that time against an age limit of its own. The desktop context starts from
 * the general one and narrows it, so whatever withholds the first withholds the second. Binding
 * refreshes, checks, saves and refreshes again, in that order.
 */
#include "engine/cursor/CursorAccountBinding.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "platform/files/CanonicalPath.hpp"

namespace corvane {
namespace {

bool isEnterprise(const CursorAccount& account) {
    // The tier's case does not matter: "Enterprise" and "ENTERPRISE" both pass.
    return text::lowercased(account.tier) == "enterprise";
}

} // namespace

CursorAccountBinding::CursorAccountBinding(CursorBackendState& state, CursorSharedAccountRead& accountRead,
                                           CursorSnapshotRefresh& refresh)
    : state_(state)
    , accountRead_(accountRead)
    , refresh_(refresh) {}

boost::asio::awaitable<void> CursorAccountBinding::ensureFresh() {
    if (state_.stopped ||
        (state_.accountAt && CursorReadingAge::freshAccount().accepts(*state_.accountAt, state_.now())))
        co_return;
    // An account that cannot be read now keeps the old one, as a failed read does.
    if (state_.accountUnavailability())
        co_return;
    try {
        CursorAccount account = co_await accountRead_.read();
        state_.account = std::move(account);
        // Taken after the await, so the age counts from the end of the read and not from its
        // start. A read that throws reaches neither assignment, and the old account keeps its old
        // time.
        state_.accountAt = state_.now();
    } catch (const std::exception&) {
        // The old account stays; the next call reads again (the shared read is already
        // forgotten).
    }
}

std::optional<AccountContext> CursorAccountBinding::context() const {
    if (!state_.account || !isEnterprise(*state_.account) || state_.account->teamID.empty() ||
        !state_.accountAt || !CursorReadingAge::routingAccount().accepts(*state_.accountAt, state_.now())) {
        return std::nullopt;
    }
    // Each call draws a new id, so two calls for one account give contexts with different ids. The
    // key joins account and team: account "a1" in team "t7" gives "a1:t7", which differs from the
    // same account in another team.
    AccountContext context = AccountContext::make(
        state_.ids->next(), "Cursor · Brinlow", AgentProduct::cursor, AccountScope::organization,
        state_.account->teamID, state_.account->id, state_.account->id + ":" + state_.account->teamID,
        state_.registry.dataRoot(), state_.cliExecutable(), state_.registry.owner(),
        {AgentExecutionSurface::cli, AgentExecutionSurface::desktop}, platform::canonicalPath);
    context.scopeVerified = true;
    return context;
}

std::optional<AccountContext> CursorAccountBinding::desktopContext() const {
    std::optional<AccountContext> context = this->context();
    if (!context || !state_.snapshot.selectedDesktopTarget || !state_.snapshot.selectedDesktopVerifiedAt)
        return std::nullopt;
    const AgentTargetIdentity& target = *state_.snapshot.selectedDesktopTarget;
    // The selection was made earlier, so it is matched again with the current account, owner, data
    // root and installed app.
    if (target.surface != AgentExecutionSurface::desktop || target.provider != AgentProvider::cursor ||
        target.accountID != context->nativeAccountID || target.owner != context->owner ||
        target.dataRoot != context->dataRoot || target.executable != state_.appExecutable() ||
        !CursorReadingAge::desktopVerification().accepts(*state_.snapshot.selectedDesktopVerifiedAt,
                                                         state_.now())) {
        return std::nullopt;
    }
    const auto preflight = state_.desktopPreflights.find(target);
    if (preflight == state_.desktopPreflights.end() || !preflight->second.qualified)
        return std::nullopt;
    // context() filled in the command-line executable and both surfaces, so both fields are
    // replaced for the desktop.
    context->executable = target.executable;
    context->surfaces = {AgentExecutionSurface::desktop};
    return context;
}

boost::asio::awaitable<void> CursorAccountBinding::bind(std::string accountID) {
    co_await refresh_.run(true);
    if (!state_.account || state_.account->id != accountID || !isEnterprise(*state_.account) ||
        !state_.accountAt || !CursorReadingAge::bindingAccount().accepts(*state_.accountAt, state_.now())) {
        throw Refusal::invalid("Select the currently verified Brinlow Enterprise account");
    }
    // No suspension lies between the checks above and this call, so the account that passed them
    // is the one saved.
    adopt(accountID);
    co_await refresh_.run(false);
}

// Another account invalidates every proof made for the old one. The change is saved first and
// adopted only once saved, so that a failed bind leaves the backend as it was.
void CursorAccountBinding::adopt(const std::string& accountID) {
    CursorRegistryState next = state_.stored;
    // Compared before the assignment below, which would make the two equal. Binding the same
    // account again keeps its proofs and leases.
    const bool another = next.authorizedAccountID != accountID;
    if (another) {
        next.cliDeliveryVersion.reset();
        next.desktopDeliveryVersion.reset();
        next.desktopDeliveryReceiptVersion.reset();
        next.cliApprovalVersion.reset();
        next.desktopApprovalVersion.reset();
        next.usageQualification.reset();
    }
    next.authorizedAccountID = accountID;
    state_.store(std::move(next));
    if (another) {
        state_.qualifications.clear();
        state_.admissions.clear();
    }
}

} // namespace corvane
