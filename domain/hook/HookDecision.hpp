#pragma once

#include "domain/core/EnumText.hpp"

#include <optional>
#include <string_view>

namespace corvane {

// Corvane's answer to one hook request. Its raw texts are the case names, matched exactly.
enum class HookDecision {
    allow,      // approved: the agent may go ahead without asking the user
    noDecision, // not answered: the agent shows its own prompt
    // Not answered, as noDecision, for want of time: the countdown would not have ended within the
    // request's deadline. The hook says so; a hook that does not know the case takes the frame for
    // one it cannot read, which also leaves the prompt to the agent.
    tooLittleTime,
};
BOOST_DESCRIBE_ENUM(HookDecision, allow, noDecision, tooLittleTime)

// What the hook prints to Claude Code for the decision, without the final line feed the hook adds:
// the exact allow answer, or nothing at all.
constexpr std::optional<std::string_view> output(HookDecision decision) {
    if (decision != HookDecision::allow)
        return std::nullopt;
    return R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})";
}

} // namespace corvane
