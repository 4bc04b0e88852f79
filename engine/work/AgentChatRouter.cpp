#include "engine/work/AgentChatRouter.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"

#include <utility>

namespace corvane {

AgentChatRouter::AgentChatRouter(std::shared_ptr<CodexWorkChats> codex,
                                 std::shared_ptr<AgentChats<CursorTargetReference>> cursor,
                                 std::shared_ptr<WorkQueueNativeSessions> native)
    : codex_(std::move(codex))
    , cursor_(std::move(cursor))
    , native_(std::move(native)) {}

// The work queue's records may name a chat by a text of no known form, which they read as a Codex
// conversation named by it; such a chat reaches none of the agents.
void AgentChatRouter::requireKey(const ConversationRef& thread) {
    if (!thread.isKey())
        throw Refusal::invalid(std::string(ConversationRef::unknownForm));
}

AgentChats<CursorTargetReference>& AgentChatRouter::requireCursor() const {
    if (!cursor_)
        throw Refusal::unavailable(std::string(cursorUnavailable));
    return *cursor_;
}

boost::asio::awaitable<CodexWorkState>
AgentChatRouter::observe(ConversationRef thread, ContinuationConfiguration configuration) const {
    requireKey(thread);
    co_return co_await thread.visit(
        [&](const CodexConversationReference&) { return codex_->observe(thread, std::move(configuration)); },
        [&](const ScopedCodexThread&) { return codex_->observe(thread, std::move(configuration)); },
        [&](const CursorTargetReference& target) {
            return requireCursor().observe(target, std::move(configuration));
        },
        [&](const NativeSessionReference& session) {
            return native_ ? native_->observe(session) : codex_->observe(thread, std::move(configuration));
        });
}

boost::asio::awaitable<void> AgentChatRouter::deliver(ConversationRef thread, std::string message,
                                                      ContinuationConfiguration configuration) const {
    requireKey(thread);
    co_await thread.visit(
        [&](const CodexConversationReference&) {
            return codex_->deliver(thread, std::move(message), std::move(configuration));
        },
        [&](const ScopedCodexThread&) {
            return codex_->deliver(thread, std::move(message), std::move(configuration));
        },
        [&](const CursorTargetReference& target) {
            return requireCursor().deliver(target, std::move(message), std::move(configuration));
        },
        // The Codex chats' delivery is the one that starts a native session's run.
        [&](const NativeSessionReference&) {
            return codex_->deliver(thread, std::move(message), std::move(configuration));
        });
}

} // namespace corvane
