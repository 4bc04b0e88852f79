#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// The chats the work queue reads and sends to through the Codex backend: Codex conversations of
// either form, native sessions while the queue has no registry of them, and every delivery to a
// native session. Implemented by actors; every operation runs on the implementer's executor and
// its errors pass through the queue unchanged.
class CodexWorkChats {
public:
    virtual ~CodexWorkChats() = default;

    // One chat's work state.
    virtual boost::asio::awaitable<CodexWorkState> observe(ConversationRef thread,
                                                           ContinuationConfiguration configuration) = 0;
    // Sends one message into a chat.
    virtual boost::asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                                 ContinuationConfiguration configuration) = 0;

protected:
    CodexWorkChats() = default;
    CodexWorkChats(const CodexWorkChats&) = default;
    CodexWorkChats& operator=(const CodexWorkChats&) = default;
};

} // namespace corvane
