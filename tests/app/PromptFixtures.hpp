#pragma once

#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/LivePrompt.hpp"
#include "domain/core/ClockReading.hpp"

#include <string>

// Prompts as the tests of the application's coordinators and views need them: a Claude Code
// command prompt that arrived through the hook.
namespace corvane::testing {

inline AgentPrompt hookPrompt(const std::string& id, PromptFamily family = PromptFamily::command,
                              std::string summary = "Bash: ls", std::string label = "Terminal") {
    return AgentPrompt{.id = PromptID{id},
                       .source = SourceID::hooks,
                       .agent = Agent::claudeCode,
                       .channel = Channel::hook,
                       .surface = surface::Terminal{"Terminal", std::nullopt},
                       .label = std::move(label),
                       .summary = std::move(summary),
                       .family = family,
                       .observeOnly = false};
}

// Both clocks read at `date`, the continuous one counting the same seconds: the windows show
// the wall-clock dates of what the scheduler holds.
inline ClockReading readingAt(Date date) {
    return ClockReading{date, date.secondsSinceReferenceDate};
}

// A Claude Code prompt for a Bash command, as the hook source makes it: its summary is the
// command's first line, cut at the summary's length, and the whole command is kept beside it
// wherever the summary leaves some of it out.
AgentPrompt bashPrompt(const std::string& id, const std::string& command, std::string label = "Terminal");

// The prompt in the phase given, first seen at `firstSeen`.
inline LivePrompt livePrompt(AgentPrompt prompt, PromptPhase phase, ClockReading firstSeen) {
    return LivePrompt{.prompt = std::move(prompt), .phase = std::move(phase), .firstSeen = firstSeen};
}
inline LivePrompt livePrompt(AgentPrompt prompt, PromptPhase phase, Date firstSeen) {
    return livePrompt(std::move(prompt), std::move(phase), readingAt(firstSeen));
}

} // namespace corvane::testing
