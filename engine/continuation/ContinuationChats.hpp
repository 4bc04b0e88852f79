#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "engine/continuation/DispatchProgram.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The agents' chats as the continuation engine sees them: it observes them all, reads one, and
// hands one a message. Every operation starts on the engine's strand and suspends the operation
// that called it; it may fail with a Refusal or the backend's own error.
class ContinuationChats {
public:
    virtual ~ContinuationChats() = default;

    // Every observed conversation.
    virtual boost::asio::awaitable<ContinuationScan> scan(ContinuationConfiguration configuration) = 0;
    // What a dispatch to the conversation runs, resolved as the dispatch begins; every later step
    // of the dispatch is given it. Throws what read() would throw before it reads anything.
    virtual boost::asio::awaitable<DispatchProgram> program(ConversationRef thread,
                                                            ContinuationConfiguration configuration) = 0;
    // One conversation as its backend reads it, run by the dispatch's program.
    virtual boost::asio::awaitable<CodexThreadState>
    read(ConversationRef thread, ContinuationConfiguration configuration, DispatchProgram program) = 0;
    // Why the conversation's tool cannot be given the message at all, in one sentence; nothing
    // when it can. Asked when the owner sends or schedules a message, so that one that could never
    // go is refused then, not retried at every cycle.
    virtual std::optional<std::string> refusal(const ConversationRef& thread,
                                               std::string_view message) const = 0;
    // Hands the message to the conversation, run by the dispatch's program: the delivery itself.
    // The account admitted for this send, if any, goes with it, so that the delivery does not ask
    // for it again.
    virtual boost::asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                                 ContinuationConfiguration configuration,
                                                 std::optional<Uuid> admitted, DispatchProgram program) = 0;

protected:
    ContinuationChats() = default;
    ContinuationChats(const ContinuationChats&) = default;
    ContinuationChats& operator=(const ContinuationChats&) = default;
};

} // namespace corvane
