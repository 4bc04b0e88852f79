#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/continuation/DispatchProgram.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Readies a conversation in its app before a message goes to it, where an app shows it (the one
// the dispatch's program names); a chat that nothing but a command delivers to is left as it is.
// The chat may change meanwhile, by the opening or by its user, so the due dispatch reads and
// admits it again after every opening.
class ChatOpening {
public:
    virtual ~ChatOpening() = default;

    virtual boost::asio::awaitable<void> open(ConversationRef thread, ContinuationConfiguration configuration,
                                              DispatchProgram program) = 0;

protected:
    ChatOpening() = default;
    ChatOpening(const ChatOpening&) = default;
    ChatOpening& operator=(const ChatOpening&) = default;
};

} // namespace corvane
