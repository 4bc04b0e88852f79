#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/work/CodexWorkChats.hpp"
#include "engine/work/WorkQueueNativeSessions.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// Sends the work queue's observations and deliveries to the service behind a chat, chosen in each
// operation by one visit over the form of its reference: a native session is observed through the
// native sessions port when the queue has one, a Cursor target goes to the Cursor backend, a Codex
// chat to the Codex chats. A delivery has only two roads, Cursor's and the Codex chats', whose
// delivery also starts a native session's run; so a native session's delivery goes to the Codex
// chats, and the native sessions port delivers nothing. A reference that is no key (a stored text
// of no known form) is Refusal (invalid) `ConversationRef::unknownForm` and reaches no service.
// Errors of the services pass through unchanged; a Cursor chat without a backend fails with
// "Cursor runtime is unavailable".
class AgentChatRouter {
public:
    static constexpr std::string_view cursorUnavailable = "Cursor runtime is unavailable";

    AgentChatRouter(std::shared_ptr<CodexWorkChats> codex,
                    std::shared_ptr<AgentChats<CursorTargetReference>> cursor,
                    std::shared_ptr<WorkQueueNativeSessions> native);

    boost::asio::awaitable<CodexWorkState> observe(ConversationRef thread,
                                                   ContinuationConfiguration configuration) const;
    boost::asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                         ContinuationConfiguration configuration) const;

private:
    static void requireKey(const ConversationRef& thread);
    AgentChats<CursorTargetReference>& requireCursor() const;

    std::shared_ptr<CodexWorkChats> codex_;
    std::shared_ptr<AgentChats<CursorTargetReference>> cursor_;
    std::shared_ptr<WorkQueueNativeSessions> native_;
};

} // namespace corvane
