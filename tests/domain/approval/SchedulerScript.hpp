#pragma once

// Scripts for the approval scheduler: each step hands it one event at one instant and states the
// effects it must return, and optionally the live prompts it must then list. Effects and prompts
// are compared as short texts so that a table reads like the story it tells:
//   "approve h1 #1", "decline h1", "decline h1 for want of time", "record 1 h1: Left for you — Paused",
//   "h1 counting 5", "s1 approving #2 since 6.5 in flight", "s1 held needsYou: Still showing after 3 tries".
// A record names its entry's id and the prompt it is about: each script's scheduler takes its ids
// from a fresh SequentialIdSource, so the entries of a script are numbered 1, 2, 3 in the order
// they were made (an id from anywhere else is written in full); test prompts carry their id as
// their summary.

#include "domain/approval/ApprovalScheduler.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvane::testing_scheduler {

using Lines = std::vector<std::string>;

struct Step {
    double at; // on both clocks
    SchedulerEvent event;
    Lines effects;
    std::optional<Lines> live{}; // checked when given
};

struct Script {
    std::string name;
    std::vector<Step> steps;
    SchedulerConfiguration configuration{
        .countdown = 5, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3};
};

inline void PrintTo(const Script& script, std::ostream* out) {
    *out << script.name;
}

class SchedulerScript : public ::testing::TestWithParam<Script> {};

inline std::string scriptName(const ::testing::TestParamInfo<Script>& info) {
    return info.param.name;
}

// Two iTerm2 sessions and a Cursor conversation.
inline const Surface tabA = surface::ITermSession{"A"};
inline const Surface tabB = surface::ITermSession{"B"};
inline const Surface cursorChat = surface::CursorDesktop{"chat"};

AgentPrompt hook(const std::string& id, const Surface& surface = tabA,
                 PromptFamily family = PromptFamily::command, bool observeOnly = false);
AgentPrompt screen(const std::string& id, const Surface& surface = tabA,
                   PromptFamily family = PromptFamily::command, bool observeOnly = false);
AgentPrompt desktop(const std::string& id, PromptFamily family = PromptFamily::command);

// A hook prompt whose hook waits `deadline` seconds for its answer: by default, longer than any
// script runs.
SchedulerEvent arrive(const AgentPrompt& prompt, double deadline = 118);
SchedulerEvent hookEnded(const std::string& id);
// A complete scan of the iTerm2 screen source (or of the prompts' own source when given).
SchedulerEvent scan(std::vector<AgentPrompt> visible, std::vector<Surface> covered,
                    const SourceID& source = SourceID::iTermScreens);
SchedulerEvent partialScan(std::vector<AgentPrompt> visible, std::vector<Surface> covered);
SchedulerEvent sent(const std::string& id);
SchedulerEvent notShowing(const std::string& id);
SchedulerEvent failed(const std::string& id, const std::string& text);
// The answer to the prompt was kept back, for `reason`.
SchedulerEvent withheld(const std::string& id, const std::string& reason);
SchedulerEvent cancel(const std::string& id);
SchedulerEvent approveNow(const std::string& id);
SchedulerEvent review(const std::string& id);
SchedulerEvent sourceOff(const SourceID& source, const std::string& reason);
SchedulerEvent pauseUntil(double instant);
SchedulerEvent pauseIndefinitely();
SchedulerEvent resume();
SchedulerEvent mute(const Surface& surface);
SchedulerEvent unmute(const Surface& surface);
SchedulerEvent configure(const SchedulerConfiguration& configuration);
SchedulerEvent suspend();
SchedulerEvent wake();
SchedulerEvent tick();
// A tick that came `seconds` after the one its owner planned.
SchedulerEvent overdueTick(double seconds);

// Both clocks read at `seconds`: a script's wall clock and continuous clock run together.
ClockReading at(double seconds);

// A scheduler whose entries are numbered from 1.
ApprovalScheduler numberedScheduler(const SchedulerConfiguration& configuration);

Lines describe(const std::vector<SchedulerEffect>& effects);
Lines describe(const std::vector<LivePrompt>& prompts);

} // namespace corvane::testing_scheduler
