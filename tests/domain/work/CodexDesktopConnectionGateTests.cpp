/*
 * Checks the rule that decides whether a Codex connection must wait, and which reason is given.
 * The gate receives the observed chats, the planned messages, two flags and the current time, and
 * returns either one reason or nothing. One test fixes the precedence of the reasons, the other
 * decides message by message which ones hold the gate. Both build their input with the small
 * helpers at the top, against one fixed "now".
 */
#include "domain/work/CodexDesktopConnectionGate.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace corvane::codexDesktopConnectionGateTests {
namespace {

const Date now{5000};
// An empty optional is the gate's way of saying that nothing stands in the way.
const std::optional<std::string_view> proceed;
constexpr std::string_view paused = "Resume Corvane before connecting Codex";
constexpr std::string_view reserved = "Codex connection waits for managed work to finish";
constexpr std::string_view chatsActive = "Codex connection waits until every observed chat has stopped";
constexpr std::string_view messagesOut = "Codex connection waits for pending or unconfirmed messages";

CodexThreadState chat(std::optional<std::string> phase, bool known = true) {
    return CodexThreadState{.id = ConversationRef::fromKey("t-1"), .known = known, .phase = std::move(phase)};
}

// Submission and finish are set apart from the state, since the gate looks at them as well. Their
// dates are arbitrary: the cases depend on whether they are present.
ContinuationAction action(ContinuationState state, Date due, bool submitted = false, bool finished = false) {
    ContinuationAction action = samples::action("t-1", due);
    action.state = state;
    if (submitted)
        action.submittedAt = Date{10};
    if (finished)
        action.executionFinishedAt = Date{20};
    return action;
}

// The first call meets all four conditions at once and the following ones lift them one by one, so
// each result shows which reason ranks next: paused, reserved, active chats, messages.
TEST(CodexDesktopConnectionGate, ReasonsInTheirOrder) {
    const std::vector<CodexThreadState> settled = {chat("idle"), chat("completed"), chat("failed"),
                                                   chat("interrupted")};
    const std::vector<ContinuationAction> soon = {action(ContinuationState::pending, now)};
    const auto reason = [](const std::vector<CodexThreadState>& chats,
                           const std::vector<ContinuationAction>& actions, bool hasReservations,
                           bool isPaused) {
        return CodexDesktopConnectionGate::waitingReason(chats, actions, hasReservations, isPaused, now);
    };
    EXPECT_EQ(reason({}, soon, true, true), paused);
    EXPECT_EQ(reason({}, soon, true, false), reserved);
    // No observed chats at all counts as not stopped: the gate waits until it has seen at least
    // one settled chat.
    EXPECT_EQ(reason({}, soon, false, false), chatsActive);
    EXPECT_EQ(reason(settled, soon, false, false), messagesOut);
    EXPECT_EQ(reason(settled, {}, false, false), proceed);

    // One unsettled chat among settled ones is enough to wait. A missing phase and an unfamiliar
    // one count as active, phases are compared with their exact case, and "idle" does not help
    // when the conversation is not known.
    for (const auto& active : {chat(std::nullopt), chat("Idle"), chat("running"), chat("idle", false)}) {
        std::vector<CodexThreadState> chats = settled;
        chats.push_back(active);
        EXPECT_EQ(reason(chats, {}, false, false), chatsActive) << active.phase.value_or("(none)");
    }
}

// Two separate rules apply. A pending or waiting message holds the gate if it is overdue or due
// within 30 s, so 30 holds and 31 does not. A message in the uncertain, dispatching, queued or
// resumed state holds it once submitted, whatever its due date, until its execution has finished.
// Cancelled and superseded messages do not hold it in the cases here.
TEST(CodexDesktopConnectionGate, MessagesThatHoldTheGate) {
    using State = ContinuationState;
    const struct {
        const char* name;
        ContinuationAction action;
        bool holds;
    } cases[] = {
        {"pending, due in 30 s", action(State::pending, now.advanced(30)), true},
        {"pending, due in 31 s", action(State::pending, now.advanced(31)), false},
        {"waiting, overdue", action(State::waiting, now.advanced(-600)), true},
        {"waiting, due in 31 s", action(State::waiting, now.advanced(31)), false},
        {"uncertain, submitted, due long ago", action(State::uncertain, Date{0}, true), true},
        {"uncertain, submitted, due much later", action(State::uncertain, now.advanced(9999), true), true},
        {"dispatching, submitted", action(State::dispatching, now, true), true},
        {"queued, submitted", action(State::queued, now, true), true},
        {"resumed, submitted", action(State::resumed, now, true), true},
        {"resumed, submitted and finished", action(State::resumed, now, true, true), false},
        {"dispatching, not submitted", action(State::dispatching, now), false},
        {"cancelled, submitted", action(State::cancelled, now, true), false},
        {"superseded, due now", action(State::superseded, now), false},
    };
    for (const auto& c : cases) {
        // A settled chat and two false flags rule out the stronger reasons, so the result depends
        // on the message alone.
        const auto reason =
            CodexDesktopConnectionGate::waitingReason({chat("idle")}, {c.action}, false, false, now);
        EXPECT_EQ(reason, c.holds ? std::optional(messagesOut) : proceed) << c.name;
    }
}

} // namespace
} // namespace corvane::codexDesktopConnectionGateTests
