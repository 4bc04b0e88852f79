// The backend's account context and binding: keeping the selected Cursor account fresh, offering
// the verified Enterprise account to account routing, binding it as the authorised account, and
// recording a pre-press review on an unfinished desktop-creation reservation.

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>

namespace corvane {
namespace {

// Counted in graphemes, so 1024 characters as a reader sees them. A longer text is refused, not
// cut.
constexpr std::size_t maximumReviewCharacters = 1024;

// The tier's letter case is ignored, so "Enterprise" and "ENTERPRISE" both pass.
bool isEnterprise(const CursorAccount& account) {
    return text::lowercased(account.tier) == "enterprise";
}

} // namespace

asio::awaitable<void> CursorExecutionBackend::ensureFreshAccount() {
    return onStrand([this]() -> asio::awaitable<void> {
        if (stopped_ || (accountAt_ && CursorReadingAge::freshAccount().accepts(*accountAt_, now())))
            co_return;
        // An account that cannot be read now keeps the old one, as a failed read does.
        if (accountUnavailability())
            co_return;
        try {
            // The result goes into a local first, so a read that throws leaves account_ and
            // accountAt_ alone. After it, both are set with no suspension between them, so no
            // other call on the strand sees a new account with an old time.
            CursorAccount account = co_await sharedAccountRead();
            account_ = std::move(account);
            accountAt_ = now();
        } catch (const std::exception&) {
            // The old account stays; the next call reads again (the shared read is already
            // forgotten).
        }
    });
}

asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::accountContext() {
    return onStrand(
        [this]() -> asio::awaitable<std::optional<AccountContext>> { co_return currentAccountContext(); });
}

asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::desktopAccountContext() {
    return onStrand([this]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return currentDesktopAccountContext();
    });
}

std::optional<AccountContext> CursorExecutionBackend::currentAccountContext() const {
    // The team id must not be empty because it becomes the context's organization and the second
    // half of its combined account key.
    if (!account_ || !isEnterprise(*account_) || account_->teamID.empty() || !accountAt_ ||
        !CursorReadingAge::routingAccount().accepts(*accountAt_, now())) {
        return std::nullopt;
    }
    // Each call passes a new random UUID, so two contexts of the same account differ in it;
    // compare them by account and team instead. The combined key joins both ids: account "u1" in
    // team "t9" gives "u1:t9".
    AccountContext context = AccountContext::make(
        platform::randomUuid(), "Cursor · Brinlow", AgentProduct::cursor, AccountScope::organization,
        account_->teamID, account_->id, account_->id + ":" + account_->teamID, registry_.dataRoot(),
        cliExecutable(), registry_.owner(), {AgentExecutionSurface::cli, AgentExecutionSurface::desktop},
        platform::canonicalPath);
    context.scopeVerified = true;
    return context;
}

std::optional<AccountContext> CursorExecutionBackend::currentDesktopAccountContext() const {
    std::optional<AccountContext> context = currentAccountContext();
    if (!context || !value_.selectedDesktopTarget || !value_.selectedDesktopVerifiedAt)
        return std::nullopt;
    const AgentTargetIdentity& target = *value_.selectedDesktopTarget;
    // The target was selected earlier and the account may have changed since, so each part of its
    // identity is compared with the context just built. The verification's age is judged by
    // closures_.qualificationNow(), not by now() as the account reading is.
    if (target.surface != AgentExecutionSurface::desktop || target.provider != AgentProvider::cursor ||
        target.accountID != context->nativeAccountID || target.owner != context->owner ||
        target.dataRoot != context->dataRoot || target.executable != appExecutable() ||
        !CursorReadingAge::desktopVerification().accepts(*value_.selectedDesktopVerifiedAt,
                                                         closures_.qualificationNow())) {
        return std::nullopt;
    }
    // The lookup uses the whole target identity; a target with no entry counts as not qualified.
    const auto preflight = desktopPreflights_.find(target);
    if (preflight == desktopPreflights_.end() || !preflight->second.qualified)
        return std::nullopt;
    // The account-wide context names the command-line executable and both surfaces. The two are
    // narrowed together, or the context would pair a desktop surface with the wrong program.
    context->executable = target.executable;
    context->surfaces = {AgentExecutionSurface::desktop};
    return context;
}

asio::awaitable<void> CursorExecutionBackend::bindAccount(std::string accountID) {
    return onStrand([this, accountID = std::move(accountID)]() -> asio::awaitable<void> {
        co_await refreshOnStrand(true);
        // The refresh shows its problems in the snapshot instead of throwing, so reaching this
        // line does not prove a new reading. Id, tier and age are therefore all checked after it.
        if (!account_ || account_->id != accountID || !isEnterprise(*account_) || !accountAt_ ||
            !CursorReadingAge::bindingAccount().accepts(*accountAt_, now())) {
            throw Refusal::invalid("Select the currently verified Brinlow Enterprise account");
        }
        adoptBinding(accountID);
        co_await refreshOnStrand(false);
    });
}

// Another account invalidates every proof made for the old one. The change is saved first and
// adopted only once saved, so that a failed bind leaves the backend as it was.
void CursorExecutionBackend::adoptBinding(const std::string& accountID) {
    CursorRegistryState next = stored_;
    // Must be compared before the id is overwritten below. A first binding counts as another
    // account; binding the same id again keeps all proofs.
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
    registry_.save(next);
    stored_ = std::move(next);
    if (another) {
        // Leases and admissions live only in memory, so they are dropped after the save; a save
        // that throws never gets here.
        qualifications_.clear();
        admissions_.clear();
    }
}

asio::awaitable<void> CursorExecutionBackend::recordPrePressReview(Uuid reservationID, std::string review) {
    return onStrand([this, reservationID, review = std::move(review)]() -> asio::awaitable<void> {
        recordReview(reservationID, review);
        co_return;
    });
}

// Shared by the public review calls and by createDesktop() when the driver reports that nothing
// was pressed. It has no suspension point, so checks made just before the call still hold when it
// saves.
void CursorExecutionBackend::recordReview(const Uuid& reservationID, const std::string& review) {
    const auto invalid = [] { return Refusal::invalid("Invalid desktop pre-press review"); };
    if (review.empty() || text::graphemeCount(review) > maximumReviewCharacters ||
        !stored_.desktopPreparations)
        throw invalid();
    CursorRegistryState next = stored_;
    const auto reservation =
        std::ranges::find(*next.desktopPreparations, reservationID, &CursorDesktopPreparation::id);
    // A reservation with an identity already has its chat, so a review that nothing was pressed
    // would contradict it.
    if (reservation == next.desktopPreparations->end() || reservation->identity)
        throw invalid();
    // This reason is what lets createDesktop() run the same id again. It holds only the latest
    // text, while preflightFailures keeps them in order: reviews "A" and then "B" leave the reason
    // "B" and the list A, B.
    reservation->notPressedReason = review;
    if (!reservation->preflightFailures)
        reservation->preflightFailures.emplace();
    reservation->preflightFailures->push_back(review);
    registry_.save(next);
    stored_ = std::move(next);
}

} // namespace corvane
