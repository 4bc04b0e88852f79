/*
 * Checks the model behind a panel that sends or schedules a message to a chat, overrides the Codex
 * executable and reconnects the Codex desktop. The fixture tests set the panel's published fields,
 * review or run a command, then drain the executor so that the call reaches the fake worker and
 * its answer comes back as feedback. The panel works from the last snapshot it received, so a
 * change to the worker's state shows only after publish() or an answered command. Worker calls are
 * numbered from zero and publish() takes one, which is what the indexes given to hold() and
 * failures count.
 */
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace corvane::advancedDiagnosticActionsTests {
namespace {

using samples::uuid;
using Strings = std::vector<std::string>;

struct DiagnosticsTest : testing::SettingsModelTest {
    // The pause flag and the clock are declared before the panel because members are initialised
    // in declaration order and the panel is created from both.
    Published<bool> paused{false};
    // 2026-12-25T06:48:00Z
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(Date::fromUnixSeconds(1'798'181'280));
    // The rules as the Mac has them: tests/app/settings/PlatformReachTests.cpp shows this system's.
    std::shared_ptr<AdvancedDiagnosticActions> panel = AdvancedDiagnosticActions::create(
        io.get_executor(), coordinator, paused, clock, PlatformReach::mac());
    const std::string chat = uuid(7).text();

    // This fills only the worker's state. The panel still has no snapshot, which some tests rely
    // on to check what it does before the first answer.
    DiagnosticsTest() {
        worker.state.chats =
            std::vector<CodexThreadState>{{.id = ConversationRef::fromKey(chat), .name = "Refactor"}};
        worker.state.configuration.executable = "/opt/codex/bin/codex";
        worker.state.configuration.codexHome = "/home/me/.codex";
    }

    // Connected, with a snapshot, nothing dispatching and the chat chosen.
    void ready() {
        // This is worker call 0, so a test that starts with ready() finds its first command at
        // index 1 and a call count of 1 before it sends anything.
        publish();
        panel->chat().set(chat);
    }

    ContinuationAction actionOf(std::string thread, double date, ContinuationState state) const {
        ContinuationAction action = samples::action(std::move(thread));
        action.date = Date{date};
        action.state = state;
        action.submittedAt = Date{date};
        return action;
    }
};

TEST_F(DiagnosticsTest, SubmittingNeedsAChatAMessageAndAQuietConnectedWorker) {
    // The untouched defaults, "Continue." and 30 minutes, are what later tests send or schedule
    // when they set neither field.
    EXPECT_EQ(panel->message().get(), "Continue.");
    EXPECT_EQ(panel->minutes().get(), 30);
    EXPECT_FALSE(panel->canSubmit());
    panel->chat().set(chat);
    EXPECT_FALSE(panel->canSubmit()); // not connected yet
    publish();
    EXPECT_TRUE(panel->canSubmit());

    // A message of nothing but whitespace counts as empty and blocks both sending and scheduling.
    panel->message().set(" \n\t ");
    EXPECT_FALSE(panel->canSubmit());
    EXPECT_FALSE(panel->canSchedule());
    panel->message().set("Continue.");

    paused.set(true);
    EXPECT_FALSE(panel->canSubmit());
    paused.set(false);

    // An action being delivered.
    worker.state.actions = {actionOf(chat, 10, ContinuationState::dispatching)};
    // One dispatching action in the snapshot is enough to block sending. Clearing the worker's
    // list has no effect on the panel until it is published again.
    publish();
    EXPECT_FALSE(panel->canSubmit());
    worker.state.actions.clear();
    publish();

    struct Case {
        std::int64_t minutes;
        bool schedules;
    };
    // The delay may run from 1 to 1440 minutes, a full day, both ends included. It limits
    // scheduling alone: with 0, 1441 or -5 the message can still be sent at once.
    for (const Case& each :
         std::vector<Case>{{0, false}, {1, true}, {1440, true}, {1441, false}, {-5, false}}) {
        panel->minutes().set(each.minutes);
        EXPECT_TRUE(panel->canSubmit()) << each.minutes;
        EXPECT_EQ(panel->canSchedule(), each.schedules) << each.minutes;
    }
}

TEST_F(DiagnosticsTest, ListsChatsButCursorTargetsAndNativeSessions) {
    const std::vector<CodexThreadState> chats{
        {.id = ConversationRef::fromKey(chat)},
        {.id = ConversationRef::fromKey("cursor:desktop:0a1b:" + uuid(2).text())},
        {.id = ConversationRef::fromKey("agent:codex:cli:" + uuid(3).text() + ":" + uuid(4).text())},
        {.id = ConversationRef::fromKey("codex-context:" + uuid(3).text() + ":" + uuid(5).text())},
    };
    Strings listed;
    for (const CodexThreadState& each : AdvancedDiagnosticActions::listed(chats))
        listed.push_back(each.id.key());
    // Of the four keys, those starting with "cursor:" and "agent:" are left out, while the plain
    // key and the "codex-context:" one stay, in their original order.
    EXPECT_EQ(listed, (Strings{chat, chats[3].id.key()}));
}

TEST_F(DiagnosticsTest, AReviewedMessageIsSentAsTypedOnlyOnApproval) {
    ready();
    panel->message().set("  Keep going \n");
    panel->reviewSend();
    // Reviewing only stores the command. The blanks and the line break around the text are kept,
    // since the whitespace check decides whether a message may go and does not trim it.
    EXPECT_EQ(panel->reviewedCommand().get(),
              WorkerCommand(workerCommand::Send{ChatDesignation(chat), "  Keep going \n"}));
    EXPECT_EQ(panel->reviewTitle(), "Send this reviewed message?");
    EXPECT_EQ(panel->reviewAction(), "Approve message");
    // The first line is the chat's name from the snapshot. The empty line comes from the message's
    // own line break followed by the one that separates it from the closing sentence.
    EXPECT_EQ(
        panel->reviewText(),
        "Refactor\n  Keep going \n\nThe exact account, allowance and native delivery checks still apply.");
    panel->dismissReviewed();
    EXPECT_EQ(panel->reviewedCommand().get(), std::nullopt);
    testing::drain(io);
    // The single call is the publish from ready(); neither reviewing nor dismissing reached the
    // worker.
    EXPECT_EQ(worker.calls, 1u);

    panel->minutes().set(45);
    panel->reviewSchedule();
    panel->approveReviewed();
    // Approval clears the reviewed command and raises busy at once, before the executor has run
    // anything, so the same review cannot be approved twice.
    EXPECT_EQ(panel->reviewedCommand().get(), std::nullopt);
    EXPECT_TRUE(panel->busy().get());
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(),
              WorkerCommand(workerCommand::Schedule{ChatDesignation(chat), "  Keep going \n", 45}));
    EXPECT_EQ(panel->feedback().get(), "Saved");
    EXPECT_FALSE(panel->busy().get());
}

// A timer is not a send: its question asks to schedule the message and says that it goes later,
// and when, by the clock and in the user's locale and zone.
TEST_F(DiagnosticsTest, ATimersReviewSaysTheMessageGoesLaterAndWhen) {
    // The expected times are literal text, so the locale and the zone are pinned here; otherwise
    // they would depend on the machine running the test.
    const testing::ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    const testing::ScopedEnvironment zone("TZ", "UTC");
    ready();
    const struct {
        std::int64_t minutes;
        std::string when;
    } cases[] = {
        {30, "Not sent now: it goes 30 minutes after you approve, at about Dec 25, 2026, 7:18\u202FAM."},
        {1, "Not sent now: it goes 1 minute after you approve, at about Dec 25, 2026, 6:49\u202FAM."},
        {1440, "Not sent now: it goes 1440 minutes after you approve, at about Dec 26, 2026, 6:48\u202FAM."},
    };
    // The clock stands at 06:48 UTC, so 30 minutes gives 7:18 and 1440 gives the same time on the
    // next day. Only a delay of 1 uses the singular "minute", and long delays are not turned into
    // hours.
    for (const auto& each : cases) {
        panel->minutes().set(each.minutes);
        panel->reviewSchedule();
        EXPECT_EQ(panel->reviewTitle(), "Schedule this reviewed message?");
        EXPECT_EQ(panel->reviewAction(), "Schedule message");
        EXPECT_EQ(panel->reviewText(), "Refactor\nContinue.\n" + each.when +
                                           "\nThe exact account, allowance and native delivery checks still "
                                           "apply.");
        panel->dismissReviewed();
    }
    // The time is the clock's when the question is read.
    clock->advance(600);
    // The clock has moved on 600 seconds to 06:58, so the same 30 minutes now ends at 7:28 instead
    // of 7:18.
    panel->minutes().set(30);
    panel->reviewSchedule();
    EXPECT_NE(panel->reviewText().find("at about Dec 25, 2026, 7:28\u202FAM."), std::string::npos);
    testing::drain(io);
    EXPECT_EQ(worker.calls, 1u) << "reviewing sends nothing";
}

TEST(AdvancedDiagnosticActions, FeedbackIsTheChosenChatsLatestDeliveryOrSaved) {
    // Every action gets the same submittedAt, so only date can decide which one is the latest.
    const auto action = [](std::string thread, double date, ContinuationState state, unsigned id) {
        ContinuationAction made = samples::action(std::move(thread));
        made.id = uuid(id);
        made.date = Date{date};
        made.state = state;
        made.submittedAt = Date{1};
        return made;
    };
    WorkerSnapshot answer;
    answer.connection = "Connected to Codex";
    answer.actions = {action("chat-a", 20, ContinuationState::queued, 1),
                      action("chat-a", 30, ContinuationState::uncertain, 2),
                      action("chat-a", 30, ContinuationState::resumed, 3),
                      action("CHAT-A", 90, ContinuationState::cancelled, 4),
                      action("chat-b", 99, ContinuationState::superseded, 5)};
    const WorkerCommand send = workerCommand::Send{ChatDesignation("chat-a"), "Continue."};
    // Two actions of chat-a share the latest date, 30, and the one listed first, uncertain, wins
    // over resumed. "CHAT-A" has the later date 90 but does not count, because chats are matched
    // with case.
    EXPECT_EQ(AdvancedDiagnosticActions::feedbackFor(send, answer, ChatDesignation("chat-a")),
              "Start not confirmed");
    // The command was sent to chat-a, yet the answer is about chat-b: the chosen chat passed last
    // decides, not the one inside the command.
    EXPECT_EQ(AdvancedDiagnosticActions::feedbackFor(send, answer, ChatDesignation("chat-b")),
              "Replaced by later activity");
    EXPECT_EQ(AdvancedDiagnosticActions::feedbackFor(send, answer, ChatDesignation("chat-c")), "Saved");
    EXPECT_EQ(AdvancedDiagnosticActions::feedbackFor(send, answer, ChatDesignation("")), "Saved");
    // Connecting reports the snapshot's connection text and ignores the chat's actions.
    EXPECT_EQ(AdvancedDiagnosticActions::feedbackFor(workerCommand::ConnectCodexDesktop{}, answer,
                                                     ChatDesignation("chat-a")),
              "Connected to Codex");
}

TEST_F(DiagnosticsTest, TheFeedbackReadsTheChatChosenWhenTheAnswerArrives) {
    ready();
    // Set after the publish, so the panel first learns of this action from the answer to its own
    // send.
    worker.state.actions = {actionOf("other", 10, ContinuationState::queued)};
    testing::Gate& gate = worker.hold(1);
    panel->reviewSend();
    panel->approveReviewed();
    testing::drain(io);
    // While the run goes: no feedback, and another run is dropped silently.
    EXPECT_EQ(panel->feedback().get(), std::nullopt);
    panel->run(workerCommand::Discover{});
    // The choice changes while the send is still held at the gate, after the command was built for
    // the first chat.
    panel->chat().set("other");
    gate.open();
    testing::drain(io);
    // The publish and the send make two; the Discover requested while the panel was busy never
    // reached the worker.
    EXPECT_EQ(worker.calls, 2u);
    EXPECT_EQ(panel->feedback().get(), "Sent · waiting for turn");
}

TEST_F(DiagnosticsTest, TheOverrideSendsTheSavedConfigurationWithTheTypedExecutable) {
    panel->executable().set("/elsewhere/codex");
    panel->applyOverride(); // no snapshot: nothing happens
    testing::drain(io);
    EXPECT_EQ(worker.calls, 0u);

    worker.state.configuration.retryMinutes = 45;
    worker.state.configuration.keepAwakeOnAC = true;
    publish();
    // The expected command is the whole saved configuration with one field replaced, so an
    // override must not reset the retry delay or the other settings.
    ContinuationConfiguration expected = worker.state.configuration;
    expected.executable = " /Applications/Codex.app ";
    panel->executable().set(" /Applications/Codex.app ");
    panel->applyOverride();
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Configure{expected}));
    EXPECT_EQ(panel->feedback().get(), "Saved");

    // Pressed while the coordinator runs a command started elsewhere.
    testing::Gate& elsewhere = worker.hold(2);
    // The publish and the first override were calls 0 and 1, so the gate at index 2 holds this
    // command. It bypasses the panel, which leaves the coordinator occupied while the panel itself
    // is not busy; hence a message instead of a silent drop.
    const auto other = testing::spawn(io, coordinator->send(workerCommand::Discover{}));
    testing::drain(io);
    panel->applyOverride();
    testing::drain(io);
    EXPECT_EQ(panel->feedback().get(), "Another action is finishing. Try again shortly.");
    EXPECT_FALSE(panel->busy().get());
    elsewhere.open();
    testing::drain(io);
    EXPECT_TRUE(other->done);
}

TEST_F(DiagnosticsTest, TheRestartIsOfferedInCompatibilityModeAndReportsTheConnection) {
    publish();
    EXPECT_FALSE(panel->offersRestart());
    worker.state.connection = "Compatibility mode: reading session logs";
    publish();
    EXPECT_TRUE(panel->offersRestart());

    paused.set(true);
    EXPECT_FALSE(panel->canReviewRestart());
    // The method checks the pause itself, so calling it without asking canReviewRestart() first
    // still opens no question.
    panel->reviewRestart();
    EXPECT_FALSE(panel->reviewConnection().get());
    paused.set(false);

    panel->reviewRestart();
    EXPECT_TRUE(panel->reviewConnection().get());
    panel->dismissRestart();
    EXPECT_FALSE(panel->reviewConnection().get());
    panel->reviewRestart();
    // This is deliberately not published: the feedback expected below can only come from the
    // answer to the restart command.
    worker.state.connection = "Connected to Codex desktop";
    panel->approveRestart();
    EXPECT_FALSE(panel->reviewConnection().get());
    testing::drain(io);
    EXPECT_EQ(worker.sent.back(), "connectCodexDesktop");
    EXPECT_EQ(panel->feedback().get(), "Connected to Codex desktop");

    // Two publishes and the first restart were calls 0 to 2, so index 3 makes the next restart
    // fail, and the failure's text becomes the feedback.
    worker.failures[3] = "Codex connection is already changing";
    panel->approveRestart();
    testing::drain(io);
    EXPECT_EQ(panel->feedback().get(), "Codex connection is already changing");
}

TEST_F(DiagnosticsTest, AppearingAsksForChatsAndPutsBackTheSavedOverride) {
    panel->executable().set("typed, not applied");
    panel->appear();
    // No snapshot has arrived yet, so there is no saved path to restore and the typed text is
    // simply cleared, before the discover command has run.
    EXPECT_EQ(panel->executable().get(), "");
    testing::drain(io);
    EXPECT_EQ(worker.sent, (Strings{"discover"}));

    panel->executable().set("typed again");
    panel->appear();
    // The answer to the first discover brought the snapshot, so appearing again restores the saved
    // path at once, without waiting for the second answer.
    EXPECT_EQ(panel->executable().get(), "/opt/codex/bin/codex");
    testing::drain(io);
    EXPECT_EQ(worker.sent, (Strings{"discover", "discover"}));
}

} // namespace
} // namespace corvane::advancedDiagnosticActionsTests
