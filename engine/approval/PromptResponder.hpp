#pragma once

#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/ApprovalOutcome.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Answers the prompts of one polling source when the approval engine decides to approve one:
// the terminal-screen source types the matched keys, the Cursor desktop source presses Run.
class PromptResponder {
public:
    virtual ~PromptResponder() = default;

    // Answers the prompt; `attempt` counts the scheduler's tries from 1. Gives sent when the
    // answer was delivered, notShowing when the prompt was no longer there or nothing was done,
    // and failed with a short sentence otherwise. Never throws.
    virtual boost::asio::awaitable<ApprovalOutcome> approve(const AgentPrompt& prompt, int attempt) = 0;
};

} // namespace corvane
