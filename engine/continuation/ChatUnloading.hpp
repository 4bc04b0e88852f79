#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Lets go of a conversation once the turn that a send started in it is over, where the app that
// ran the turn keeps the conversation loaded, and with it the only right to write it, after the
// turn: until it lets go, the user's own tool cannot go on with the conversation. A conversation
// that the user has open in the app stays open there.
class ChatUnloading {
public:
    virtual ~ChatUnloading() = default;

    virtual boost::asio::awaitable<void> unload(ConversationRef thread,
                                                ContinuationConfiguration configuration) = 0;

protected:
    ChatUnloading() = default;
    ChatUnloading(const ChatUnloading&) = default;
    ChatUnloading& operator=(const ChatUnloading&) = default;
};

} // namespace corvane
