#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/continuation/DispatchProgram.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Readies a conversation in its app before a message goes to it. Opening can change the chat, so
// the due dispatch reads and admits it again after a chat was opened.
class ChatOpening {
public:
    virtual ~ChatOpening() = default;

    // Whether the chat was opened in its app; false when it needed no opening (its app is not the
    // one that shows it, or nothing but a command delivers to it), and so has not changed. The
    // app is the one the dispatch's program names.
    virtual boost::asio::awaitable<bool> open(ConversationRef thread, ContinuationConfiguration configuration,
                                              DispatchProgram program) = 0;

protected:
    ChatOpening() = default;
    ChatOpening(const ChatOpening&) = default;
    ChatOpening& operator=(const ChatOpening&) = default;
};

} // namespace corvane
