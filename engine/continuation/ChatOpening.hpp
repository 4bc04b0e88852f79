#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Readies a conversation in its app before a message goes to it. Opening can change the chat, so
// the due dispatch reads and admits it again afterwards.
class ChatOpening {
public:
    virtual ~ChatOpening() = default;

    virtual boost::asio::awaitable<void> open(ConversationRef thread,
                                              ContinuationConfiguration configuration) = 0;

protected:
    ChatOpening() = default;
    ChatOpening(const ChatOpening&) = default;
    ChatOpening& operator=(const ChatOpening&) = default;
};

} // namespace corvane
