/*
 * Builds the prompts and events that scheduler scripts are written with, turns effects and live
 * prompts into short texts, and runs each script through two parameterized tests. A step's event
 * goes to the scheduler together with a clock reading from at(), and describe() renders what comes
 * back for comparison with the table. The first test checks the effects and, where given, the live
 * prompts; the second replays the same steps and checks the instant that nextTickDue promises.
 * Each test run builds its own scheduler, but the steps within a run share it, so their order
 * matters.
 */
#include "SchedulerScript.hpp"

#include "domain/approval/ActivityEntry.hpp"

#include <algorithm>
#include <sstream>

namespace corvane::testing_scheduler {

AgentPrompt hook(const std::string& id, const Surface& surface, PromptFamily family, bool observeOnly) {
    return AgentPrompt{PromptID{id}, SourceID::hooks, Agent::claudeCode, Channel::hook, surface, "Terminal",
                       id,           family,          observeOnly};
}

// Uses the same default surface as hook(), so a hook prompt and a screen prompt made with defaults
// sit on one session, though their sources and channels differ.
AgentPrompt screen(const std::string& id, const Surface& surface, PromptFamily family, bool observeOnly) {
    return AgentPrompt{PromptID{id},
                       SourceID::iTermScreens,
                       Agent::claudeCode,
                       Channel::screen,
                       surface,
                       "iTerm2",
                       id,
                       family,
                       observeOnly};
}

// The surface is fixed, so desktop prompts with different ids belong to the same conversation.
AgentPrompt desktop(const std::string& id, PromptFamily family) {
    return AgentPrompt{PromptID{id},
                       SourceID::cursorDesktop,
                       Agent::cursor,
                       Channel::accessibility,
                       cursorChat,
                       "Cursor",
                       id,
                       family,
                       false};
}

SchedulerEvent arrive(const AgentPrompt& prompt, double deadline) {
    return schedulerEvent::HookArrived{prompt, deadline};
}
SchedulerEvent hookEnded(const std::string& id) {
    return schedulerEvent::HookEnded{PromptID{id}};
}

// The trailing true marks the report as complete; partialScan passes false and is otherwise the
// same for the iTerm2 source. The covered surfaces are listed apart from the visible prompts, so a
// script can report a surface as covered with no prompt on it.
SchedulerEvent scan(std::vector<AgentPrompt> visible, std::vector<Surface> covered, const SourceID& source) {
    return schedulerEvent::Scanned{
        ScanReport{source, std::move(visible), {covered.begin(), covered.end()}, true}};
}

SchedulerEvent partialScan(std::vector<AgentPrompt> visible, std::vector<Surface> covered) {
    return schedulerEvent::Scanned{
        ScanReport{SourceID::iTermScreens, std::move(visible), {covered.begin(), covered.end()}, false}};
}

// This and the three builders below produce the same event with a different outcome. The event
// carries the prompt's id but no attempt number.
SchedulerEvent sent(const std::string& id) {
    return schedulerEvent::ApprovalFinished{PromptID{id}, approvalOutcome::Sent{}};
}
SchedulerEvent notShowing(const std::string& id) {
    return schedulerEvent::ApprovalFinished{PromptID{id}, approvalOutcome::NotShowing{}};
}
SchedulerEvent failed(const std::string& id, const std::string& text) {
    return schedulerEvent::ApprovalFinished{PromptID{id}, approvalOutcome::Failed{text}};
}
SchedulerEvent withheld(const std::string& id, const std::string& reason) {
    return schedulerEvent::ApprovalFinished{PromptID{id}, approvalOutcome::Withheld{reason}};
}
SchedulerEvent cancel(const std::string& id) {
    return schedulerEvent::Cancel{PromptID{id}};
}
SchedulerEvent approveNow(const std::string& id) {
    return schedulerEvent::ApproveNow{PromptID{id}};
}
SchedulerEvent review(const std::string& id) {
    return schedulerEvent::ReviewCursorPrompt{PromptID{id}};
}
SchedulerEvent sourceOff(const SourceID& source, const std::string& reason) {
    return schedulerEvent::SourceUnavailable{source, reason};
}
SchedulerEvent pauseUntil(double instant) {
    return schedulerEvent::Pause{pauseState::Until{Date{instant}}};
}
SchedulerEvent pauseIndefinitely() {
    return schedulerEvent::Pause{pauseState::Indefinitely{}};
}
// Resuming has no event of its own: it is a Pause event whose new state is Running.
SchedulerEvent resume() {
    return schedulerEvent::Pause{pauseState::Running{}};
}
SchedulerEvent mute(const Surface& surface) {
    return schedulerEvent::Mute{surface};
}
SchedulerEvent unmute(const Surface& surface) {
    return schedulerEvent::Unmute{surface};
}
SchedulerEvent configure(const SchedulerConfiguration& configuration) {
    return schedulerEvent::Configure{configuration};
}
SchedulerEvent suspend() {
    return schedulerEvent::Suspend{};
}
SchedulerEvent wake() {
    return schedulerEvent::Wake{};
}
SchedulerEvent tick() {
    return schedulerEvent::Tick{};
}

SchedulerEvent overdueTick(double seconds) {
    return schedulerEvent::Tick{.overdue = seconds};
}

ClockReading at(double seconds) {
    return ClockReading{Date{seconds}, seconds};
}

namespace {

// std::visit needs an overload for each alternative, so a new kind of effect does not compile
// until it is given a text here.
struct EffectText {
    std::string operator()(const schedulerEffect::Approve& approve) const {
        return "approve " + approve.prompt.id.rawValue + " #" + std::to_string(approve.attempt);
    }
    std::string operator()(const schedulerEffect::Decline& decline) const {
        return "decline " + decline.prompt.id.rawValue + (decline.tooLittleTime ? " for want of time" : "");
    }
    std::string operator()(const schedulerEffect::Record& record) const {
        const std::optional<unsigned> number = testing::uuidNumber(record.entry.id);
        const std::string id = number ? std::to_string(*number) : record.entry.id.text();
        return "record " + id + " " + record.entry.summary + ": " + outcomeLabel(record.entry.outcome);
    }
};

struct HoldText {
    std::string operator()(const holdReason::Paused&) const { return "paused"; }
    std::string operator()(const holdReason::Suspended&) const { return "suspended"; }
    std::string operator()(const holdReason::NeedsYou& needsYou) const {
        // Only a failed approval shows its text. The other reasons all read "needsYou", so a
        // script cannot tell them apart.
        if (const auto* failure = std::get_if<needsYouReason::ApprovalFailed>(&needsYou.reason)) {
            return "needsYou: " + failure->text;
        }
        return "needsYou";
    }
};

// Writes to the caller's stream instead of returning a string because a stream prints 5.0 as "5"
// and 6.5 as "6.5", where std::to_string would give "5.000000". The stream is held by reference
// and must outlive the visit.
struct PhaseText {
    std::ostringstream& out;
    void operator()(const promptPhase::Counting& counting) const {
        out << "counting " << counting.deadline.continuous;
    }
    void operator()(const promptPhase::Held& held) const {
        out << "held " << std::visit(HoldText{}, held.reason);
    }
    void operator()(const promptPhase::Approving& approving) const {
        out << "approving #" << approving.attempt << " since " << approving.since.continuous
            << (approving.inFlight ? " in flight" : "");
    }
    void operator()(const promptPhase::Observed&) const { out << "observed"; }
};

// Whether a tick at `at` would change anything: its effects, or the prompts or pause it leaves.
// The tick runs on a copy, so the script goes on unchanged.
bool tickChangesSomething(ApprovalScheduler scheduler, double instant) {
    // Copies are taken before the tick, since handle may change the scheduler. Effects alone would
    // miss a tick that alters a prompt or the pause without returning anything.
    const std::vector<LivePrompt> prompts = scheduler.prompts();
    const PauseState pause = scheduler.pause();
    const auto effects = scheduler.handle(schedulerEvent::Tick{}, at(instant));
    return !effects.empty() || scheduler.prompts() != prompts || scheduler.pause() != pause;
}

} // namespace

ApprovalScheduler numberedScheduler(const SchedulerConfiguration& configuration) {
    return ApprovalScheduler(configuration, std::make_shared<testing::SequentialIdSource>());
}

// Keeps the order of the effects, so a comparison checks their sequence and number too. An event
// that causes nothing gives an empty list.
Lines describe(const std::vector<SchedulerEffect>& effects) {
    Lines lines;
    for (const auto& effect : effects)
        lines.push_back(std::visit(EffectText{}, effect));
    return lines;
}

Lines describe(const std::vector<LivePrompt>& prompts) {
    Lines lines;
    for (const auto& live : prompts) {
        std::ostringstream out;
        out << live.id().rawValue << ' ';
        std::visit(PhaseText{out}, live.phase);
        lines.push_back(out.str());
    }
    return lines;
}

TEST_P(SchedulerScript, ReturnsTheExpectedEffects) {
    ApprovalScheduler scheduler = numberedScheduler(GetParam().configuration);
    const auto& steps = GetParam().steps;
    // Mismatches are reported with EXPECT, so the remaining steps still run; the trace counts from
    // 1 to match how a reader counts the table.
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE(::testing::Message() << "step " << index + 1 << " at " << step.at);
        EXPECT_EQ(describe(scheduler.handle(step.event, at(step.at))), step.effects);
        // The live prompts are read after the event has been handled, so they show the state the
        // step leaves behind.
        if (step.live) {
            EXPECT_EQ(describe(scheduler.prompts()), *step.live);
        }
    }
}

// Every rule of the tick acts from an instant on, so checking just before and at the instant
// that nextTickDue names, or far ahead when it names none, covers every later tick.
TEST_P(SchedulerScript, TicksChangeSomethingFromTheNextTickDueOnAndNothingBefore) {
    ApprovalScheduler scheduler = numberedScheduler(GetParam().configuration);
    const auto& steps = GetParam().steps;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        SCOPED_TRACE(::testing::Message() << "step " << index + 1 << " at " << step.at);
        const double now = step.at;
        // The effects are dropped here, since the test above compares them. The scheduler itself
        // receives just the scripted events; trial ticks go to copies.
        scheduler.handle(step.event, at(now));
        const std::optional<double> due = scheduler.nextTickDue(at(now));
        if (!due) {
            // A million seconds is about eleven and a half days past the step, which stands in for
            // "never" when no tick is due.
            EXPECT_FALSE(tickChangesSomething(scheduler, now + 1e6));
            continue;
        }
        // With a step at 0 and a tick due at 5, the trials run at 4.999, where nothing may change,
        // and at 5, where something must. When the due instant is not after the step there is no
        // earlier moment to try. The max keeps a trial from falling before the step, as when the
        // tick is due less than a millisecond later.
        if (*due > now) {
            EXPECT_FALSE(tickChangesSomething(scheduler, std::max(now, *due - 0.001)));
        }
        // A tick that is already overdue is tried at the step's own instant, so time never runs
        // backwards for the scheduler.
        EXPECT_TRUE(tickChangesSomething(scheduler, std::max(now, *due)));
    }
}

} // namespace corvane::testing_scheduler
