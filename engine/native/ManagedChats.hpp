#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// The agent chats that the managed chat engine takes charge of: what one of them shows now, and
// making one a target of the work queue. The calls run on the engine's strand and leave it only
// at their own awaits.
class ManagedChats {
public:
    virtual ~ManagedChats() = default;

    // The chat's current work state as its reader observes it.
    virtual boost::asio::awaitable<CodexWorkState> read(ConversationRef thread,
                                                        ContinuationConfiguration configuration) = 0;
    // Makes the chat a work-queue target for the workspace.
    virtual boost::asio::awaitable<void> enroll(ConversationRef thread, std::string workspace) = 0;
};

} // namespace corvane
