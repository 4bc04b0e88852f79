#include "engine/continuation/DeliveryConfirmation.hpp"

#include "domain/text/Text.hpp"
#include "domain/work/CodexDelivery.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {
namespace {

const std::string confirmedText = "Matching message and started turn observed in the intended chat";
const std::string severalMatchesText = "Several matching messages exist; check the chat";
const std::string noTurnInTimeText =
    "No matching turn confirmed within 60 seconds. This send will not be replayed.";
const std::string cannotConfirmText = "Cannot confirm delivery: ";

// How long after its submission a send may go without a receipt before it is uncertain.
constexpr double confirmationWindow = 60;

} // namespace

const ReceiptMatcher& DeliveryConfirmation::receiptMatcher(const ContinuationAction& action) {
    // Matchers of actions that were confirmed or are gone are of no further use.
    std::erase_if(receiptMatchers_, [&](const auto& entry) {
        const std::optional<ContinuationAction> now = state_.store().lookUp(entry.first);
        return !now || now->state == ContinuationState::resumed;
    });
    auto found = receiptMatchers_.find(action.id);
    if (found == receiptMatchers_.end() || !found->second.prepares(action))
        found = receiptMatchers_.insert_or_assign(action.id, ReceiptMatcher(action)).first;
    return found->second;
}

asio::awaitable<bool> DeliveryConfirmation::unloadAfter(const ContinuationAction& action) {
    if (with_.unloading) {
        try {
            co_await with_.unloading->unload(action.thread, state_.store().configuration());
        } catch (const std::exception&) {
            // The send's books do not depend on it: the app lets go of the conversation in its own
            // time.
        }
    }
    const std::optional<ContinuationAction> now = state_.store().lookUp(action.id);
    co_return now == action;
}

asio::awaitable<void> DeliveryConfirmation::confirm(ContinuationAction action) {
    if (!action.submittedAt)
        co_return;
    const Date submittedAt = *action.submittedAt;
    if (action.state == ContinuationState::resumed &&
        std::ranges::any_of(state_.store().actions(), [&](const ContinuationAction& candidate) {
            return continuation::isLaterResumedAction(candidate, action);
        })) {
        ContinuationAction overtaken = action;
        overtaken.executionFinishedAt = state_.store().clock().now();
        state_.store().record(overtaken);
        co_return;
    }

    std::exception_ptr failure;
    CodexThreadState chat;
    try {
        chat = co_await with_.chats->read(action.thread, state_.store().configuration(), DispatchProgram{});
    } catch (...) {
        failure = std::current_exception();
    }
    // Whatever the owner did while the conversation was read stands: a release, a cancel or any
    // other change of state leaves nothing to decide here; otherwise the decision applies to the
    // action as it stands now.
    const std::optional<ContinuationAction> now = state_.store().lookUp(action.id);
    if (!now || now->state != action.state || (now->executionFinishedAt && !action.executionFinishedAt))
        co_return;
    const ContinuationAction& base = *now;

    if (!failure) {
        try {
            const auto workspaceOf = [&] { return chat.workspace ? chat.workspace : base.workspace; };
            if (base.state == ContinuationState::resumed) {
                if (continuation::executionFinished(base, chat) && co_await unloadAfter(base)) {
                    ContinuationAction finished = base;
                    finished.executionFinishedAt = state_.store().clock().now();
                    finished.workspace = workspaceOf();
                    state_.store().record(finished);
                }
                co_return;
            }
            // A later send of the same text to the same conversation bounds this one's receipts.
            std::optional<Date> bound;
            for (const ContinuationAction& other : state_.store().actions()) {
                if (other.id != base.id && other.thread.isEquivalent(base.thread) && other.submittedAt &&
                    *other.submittedAt > submittedAt && (!bound || *other.submittedAt < *bound)) {
                    bound = other.submittedAt;
                }
            }
            const auto receipts = CodexDelivery::receipts(receiptMatcher(base), chat, bound);
            if (chat.known && receipts.size() == 1) {
                ContinuationAction resumed = base;
                resumed.observedTurn = receipts.front().turn;
                resumed.workspace = workspaceOf();
                if (continuation::executionFinished(resumed, chat)) {
                    if (!co_await unloadAfter(base))
                        co_return;
                    resumed.executionFinishedAt = state_.store().clock().now();
                }
                resumed.state = ContinuationState::resumed;
                resumed.reason = confirmedText;
                resumed.date = state_.store().clock().now();
                state_.store().record(resumed);
            } else if (receipts.size() > 1) {
                // Recorded once: the same finding on every later cycle would grow the journal
                // without bound.
                if (base.state != ContinuationState::uncertain ||
                    !text::canonicallyEqual(base.reason, severalMatchesText))
                    state_.store().update(base, ContinuationState::uncertain, severalMatchesText);
            } else if (state_.store().clock().now().secondsSince(submittedAt) >= confirmationWindow &&
                       base.state != ContinuationState::uncertain) {
                state_.store().update(base, ContinuationState::uncertain, noTurnInTimeText);
            }
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (base.state == ContinuationState::resumed || base.state == ContinuationState::uncertain ||
        state_.store().clock().now().secondsSince(submittedAt) < confirmationWindow) {
        co_return;
    }
    state_.store().update(base, ContinuationState::uncertain,
                          cannotConfirmText + continuation::failureDescription(failure));
}

} // namespace corvane
