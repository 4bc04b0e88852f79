#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/continuation/DispatchProgram.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// The account an automatic message goes out on. The due dispatch asks before it sends, and again
// after it opened the chat, to see that the answer still holds.
class ResumeAdmission {
public:
    virtual ~ResumeAdmission() = default;

    // Admits a resume on the conversation's account, given the conversation, what was last read
    // of it and the message, with what the dispatch runs; the id, if any, names the account
    // context admitted. A refusal says why the message waits.
    virtual boost::asio::awaitable<std::optional<Uuid>> admit(ConversationRef thread, CodexThreadState chat,
                                                              std::string message,
                                                              ContinuationConfiguration configuration,
                                                              DispatchProgram program) = 0;

protected:
    ResumeAdmission() = default;
    ResumeAdmission(const ResumeAdmission&) = default;
    ResumeAdmission& operator=(const ResumeAdmission&) = default;
};

} // namespace corvane
