#include "engine/work/AgentChatRouter.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"

#include <utility>

namespace corvane {

AgentChatRouter::AgentChatRouter(Read read, Submit submit,
                                 std::shared_ptr<AgentChats<CursorTargetReference>> cursor,
                                 std::shared_ptr<WorkQueueNativeSessions> native)
    : read_(std::move(read))
    , submit_(std::move(submit))
    , cursor_(std::move(cursor))
    , native_(std::move(native)) {}

AgentChats<CursorTargetReference>& AgentChatRouter::requireCursor() const {
    if (!cursor_)
        throw Refusal::unavailable(std::string(cursorUnavailable));
    return *cursor_;
}

boost::asio::awaitable<CodexWorkState>
AgentChatRouter::observe(std::string key, ContinuationConfiguration configuration) const {
    // The work queue names its chats by their key text; it is read here, where it enters the
    // agents, and a key of no known form reaches none of them.
    const ConversationRef thread = ConversationRef::fromKey(key);
    co_return co_await thread.visit(
        [&](const CodexConversationReference&) { return read_(thread, std::move(configuration)); },
        [&](const ScopedCodexThread&) { return read_(thread, std::move(configuration)); },
        [&](const CursorTargetReference& target) {
            return requireCursor().observe(target, std::move(configuration));
        },
        [&](const NativeSessionReference& session) {
            return native_ ? native_->observe(session) : read_(thread, std::move(configuration));
        });
}

boost::asio::awaitable<void> AgentChatRouter::deliver(std::string key, std::string message,
                                                      ContinuationConfiguration configuration) const {
    const ConversationRef thread = ConversationRef::fromKey(key);
    co_await thread.visit(
        [&](const CodexConversationReference&) {
            return submit_(thread, std::move(message), std::move(configuration));
        },
        [&](const ScopedCodexThread&) {
            return submit_(thread, std::move(message), std::move(configuration));
        },
        [&](const CursorTargetReference& target) {
            return requireCursor().deliver(target, std::move(message), std::move(configuration));
        },
        [&](const NativeSessionReference&) {
            return submit_(thread, std::move(message), std::move(configuration));
        });
}

} // namespace corvane
