#include "engine/continuation/OwnerSend.hpp"

#include "domain/agent/ChatDesignation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {
namespace {

const std::string enterChatAndMessageText = "Enter a chat and message, and resume background work first";
const std::string useChatIDText = "Use a chat ID; that name is missing or ambiguous";
const std::string reservedByQueueText =
    "This chat is reserved by the work queue, or queue ownership is unavailable";
const std::string unsupportedSessionText = "Unsupported session";
const std::string replacedByOwnerText = "Replaced by an owner-requested send or timer";
const std::string idTakenText = "Another action already has this id";

} // namespace

asio::awaitable<void> OwnerSend::send(ChatDesignation thread, std::string message, std::int64_t minutes,
                                      std::optional<Uuid> id) {
    const ChatDesignation named = thread.trimmed();
    const std::string body = text::trimmed(message);
    if (named.name().empty() || body.empty() || state_.store().configuration().stopped)
        throw Refusal::invalid(enterChatAndMessageText);

    // The owner names the conversation by its key or by its name; a name that happens to be a
    // UUID is an id. A text that is no key is refused before any backend is asked.
    const std::optional<ConversationRef>& reference = named.reference();
    if (!reference)
        throw Refusal::invalid(std::string(ConversationRef::unknownForm));
    ConversationRef key;
    if (reference->isWellFormed()) {
        key = reference->canonical();
    } else {
        const ContinuationScan scan = co_await with_.chats->scan(state_.store().configuration());
        std::vector<const CodexThreadState*> matches;
        for (const CodexThreadState& conversation : scan.threads) {
            if (conversation.name && text::canonicallyEqual(*conversation.name, named.name()))
                matches.push_back(&conversation);
        }
        if (matches.size() != 1)
            throw Refusal::invalid(useChatIDText);
        key = matches.front()->id;
    }
    // A message the conversation's tool cannot take is refused now, before it becomes an action
    // that could never be sent.
    if (std::optional<std::string> refusal = with_.chats->refusal(key, body))
        throw Refusal::invalid(std::move(*refusal));
    const CodexThreadState conversation =
        co_await with_.chats->read(key, state_.store().configuration(), DispatchProgram{});

    // Everything below uses the state found after the last wait.
    if (ownership_.changing() || (with_.workQueue && with_.workQueue->startupIssue()) ||
        ownership_.ownsThread(key))
        throw Refusal::invalid(reservedByQueueText);
    if (!conversation.known)
        throw Refusal::unavailable(conversation.issue.value_or(unsupportedSessionText));
    if (state_.store().configuration().stopped)
        throw Refusal::unavailable(std::string(continuation::backgroundStopped));
    if (id && state_.store().lookUp(*id))
        throw Refusal::invalid(idTakenText);

    // Only the actions replaced are copied, since updating one changes the store's list.
    std::vector<ContinuationAction> replaced;
    std::ranges::copy_if(state_.store().actions(), std::back_inserter(replaced),
                         [&](const ContinuationAction& action) {
                             return isUnsent(action.state) && action.thread.isEquivalent(key);
                         });
    for (const ContinuationAction& action : replaced)
        state_.store().update(action, ContinuationState::cancelled, replacedByOwnerText);
    const Date due = state_.store().clock().now().advanced(static_cast<double>(minutes) * 60);
    ContinuationAction action{.id = id ? *id : state_.nextId(),
                              .thread = key,
                              .name = conversation.name,
                              .message = body,
                              .failureID = std::nullopt,
                              .due = due,
                              .date = state_.store().clock().now(),
                              .state = ContinuationState::pending,
                              .reason = "Scheduled"};
    action.workspace = conversation.workspace;
    action.accountContextID = conversation.accountContextID;
    state_.store().record(action);
}

} // namespace corvane
