// The scan cycle of the Cursor desktop approval source against recorded windows, and its status
// line.

#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "tests/engine/CursorDesktopSourceHarness.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopScanTests {
namespace {

using namespace corvane::testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::string_view unknownCommand = "This Cursor command does not match a verified request";

using CursorDesktopScanCycle = CursorDesktopSourceTest;

TEST(CursorDesktopPrompt, AnnouncesARequestWithItsKindWorkspaceAndCommand) {
    const AgentTargetIdentity identity{AgentProvider::cursor,
                                       AgentExecutionSurface::desktop,
                                       "account",
                                       "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                                       501,
                                       "/home/u/project",
                                       "",
                                       ""};
    // The id is written in uppercase and the command has 250 characters, so the expected prompt
    // shows two changes: the id in lowercase, and the command cut to 200 characters after "Shell:
    // ".
    const CursorPendingDesktopCommand shell{.requestID = *Uuid::parse("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"),
                                            .identity = identity,
                                            .generationID = "g1",
                                            .toolUseID = std::nullopt,
                                            .command = std::string(250, 'x'),
                                            .cwd = "/home/u/project",
                                            .cursorVersion = "3.30.8",
                                            .receivedAt = Date{0}};
    CursorPendingDesktopCommand edit = shell;
    edit.kind = CursorDesktopRequestKind::edit;
    edit.command = "/home/u/notes/todo.md";
    // Without a workspace there is no folder name to append: "/home/u/project" gives "Cursor
    // desktop · project", an empty one just "Cursor desktop".
    edit.identity.workspace = "";

    EXPECT_EQ(CursorDesktopApprovalSource::prompt(shell, false),
              (AgentPrompt{.id = PromptID{"cursor.desktop|1b4e28ba-2fa1-11d2-883f-0016d3cca427"},
                           .source = SourceID::cursorDesktop,
                           .agent = Agent::cursor,
                           .channel = Channel::accessibility,
                           .surface = surface::CursorDesktop{"6f9619ff-8b86-d011-b42d-00c04fc964ff"},
                           .label = "Cursor desktop · project",
                           .summary = "Shell: " + std::string(200, 'x'),
                           .family = PromptFamily::command,
                           .observeOnly = false}));
    const AgentPrompt editPrompt = CursorDesktopApprovalSource::prompt(edit, true);
    // Kind, command, workspace and the observeOnly argument all differ between the two prompts, so
    // an equal id shows that none of them enters it.
    EXPECT_EQ(editPrompt.id, CursorDesktopApprovalSource::prompt(shell, false).id);
    EXPECT_EQ(editPrompt.label, "Cursor desktop");
    EXPECT_EQ(editPrompt.summary, "Edit outside workspace: /home/u/notes/todo.md");
    EXPECT_EQ(editPrompt.family, PromptFamily::edit);
    EXPECT_TRUE(editPrompt.observeOnly);
}

// The request's default command, "ls -la", is the one on the recorded card, so the scan ties the
// two together and announces exactly what prompt() makes of the request.
TEST_F(CursorDesktopScanCycle, AReadyRunCardBecomesOneCountingPrompt) {
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    EXPECT_THAT(live(), ElementsAre(CursorDesktopApprovalSource::prompt(command, false)));
    EXPECT_EQ(health(),
              (SourceHealth{sourceStatus::Ready{"Answering verified Cursor 3.30.8 Run and outside-workspace "
                                                "edit prompts · 1 waiting · last hook " +
                                                std::string(startTime) + " registered"},
                            start}));
}

TEST_F(CursorDesktopScanCycle, ACardWithoutAVerifiedHookIsOnlyObserved) {
    scan(recordedReading("ready-shell-card"));
    // With no request behind the card, the id is made of the conversation and the digest of the
    // text, which keeps it the same from one scan to the next. The label names no project because
    // the workspace comes with a request.
    const AgentPrompt unbound{
        .id = PromptID{"cursor.desktop|unbound|" + std::string(fixtureConversation) + "|" +
                       CursorDesktopApprovalMatcher::digest(unknownCommand)},
        .source = SourceID::cursorDesktop,
        .agent = Agent::cursor,
        .channel = Channel::accessibility,
        .surface = surface::CursorDesktop{std::string(fixtureConversation)},
        .label = "Cursor desktop",
        .summary = std::string(unknownCommand),
        .family = PromptFamily::unrecognized,
        .observeOnly = true,
    };
    EXPECT_THAT(live(), ElementsAre(unbound));
    EXPECT_EQ(run(source->statusText()),
              "Answering verified Cursor 3.30.8 Run and outside-workspace edit prompts · "
              "Run card without a verified hook: " +
                  std::string(unknownCommand) + " · no desktop hook since launch");
    // No request stands behind this prompt, so approving it ends in NotShowing although the card
    // is on screen.
    EXPECT_EQ(approve(unbound), ApprovalOutcome(approvalOutcome::NotShowing{}));

    // With some other request waiting, the card is still observed but is no longer news.
    registered({.id = otherID, .command = "make"});
    scan(recordedReading("ready-shell-card"));
    // The waiting request asks for "make" while the card shows "ls -la", so they stay apart: the
    // request is counted but gets no prompt.
    EXPECT_THAT(live(), ElementsAre(unbound));
    EXPECT_EQ(run(source->statusText()),
              "Answering verified Cursor 3.30.8 Run and outside-workspace edit prompts · "
              "1 waiting · last hook " +
                  std::string(startTime) + " registered");
}

TEST_F(CursorDesktopScanCycle, AReadingWithAnIssueChangesNothingButTheHealth) {
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    const AgentPrompt announced = CursorDesktopApprovalSource::prompt(command, false);

    clock.advance(1);
    // This reading has no windows at all, just as if the card were gone. Its issue marks it as a
    // failed look, so the request must not be taken for answered and its prompt must stay.
    scan(readingWithIssue("Cursor is not running"));
    const std::string line =
        "Answering verified Cursor 3.30.8 Run and outside-workspace edit prompts · 1 waiting · "
        "last hook " +
        std::string(startTime) + " registered";
    EXPECT_EQ(health(),
              (SourceHealth{sourceStatus::Degraded{"Cursor is not running · " + line}, start.advanced(1)}));
    EXPECT_EQ(run(source->diagnostic()), "Cursor is not running · " + line);
    // The engine keeps the prompt, and the source still knows what it announced.
    EXPECT_THAT(live(), ElementsAre(announced));
    EXPECT_EQ(approve(announced), ApprovalOutcome(approvalOutcome::Sent{}));

    // The sent approval does not remove the request by itself: with the card still showing, the
    // line reads "1 waiting" as before, now without the issue.
    scan(recordedReading("ready-shell-card"));
    EXPECT_EQ(run(source->diagnostic()), line);
}

TEST_F(CursorDesktopScanCycle, WithNothingToWaitForCursorIsReadOnlyEveryFiveSeconds) {
    scan(emptyReading());
    EXPECT_EQ(surface->scans(), 1u);

    // Three seconds after the first reading the pass leaves Cursor alone but still moves the
    // heartbeat, so a resting source keeps reporting itself alive.
    clock.advance(3);
    run(source->scanOnce());
    EXPECT_EQ(surface->scans(), 1u);
    EXPECT_EQ(health()->heartbeat, start.advanced(3));

    // 3 + 2 = 5 seconds since the last reading: the interval is over when it is reached, not only
    // once it is exceeded.
    clock.advance(2);
    run(source->scanOnce());
    EXPECT_EQ(surface->scans(), 2u);

    // Something waiting is looked for on every pass.
    registered({.id = requestID(1), .command = "make"});
    clock.advance(1);
    run(source->scanOnce());
    EXPECT_EQ(surface->scans(), 3u);
}

// A window that cannot be read is said once per reading, and the passes between two readings,
// which learn nothing new, keep saying it: the status stays as it is while nothing changes.
TEST_F(CursorDesktopScanCycle, AWindowThatCannotBeReadKeepsItsStatusBetweenReadings) {
    surface->readings = {readingWithIssue("Allow Corvane")};
    // No reading has reported a version yet, so the line says "Cursor" without one.
    const SourceStatus unreadable = sourceStatus::Degraded{
        "Allow Corvane · Answering verified Cursor Run and outside-workspace edit prompts · "
        "no desktop hook since launch"};
    // The passes run at seconds 0 to 11 and Cursor is read at 0, 5 and 10, which makes three
    // scans. The other nine passes must repeat the degraded status instead of falling back to
    // Ready, while the heartbeat moves on each one.
    for (int pass = 0; pass < 12; ++pass) {
        run(source->scanOnce());
        const std::optional<SourceHealth> shown = health();
        ASSERT_TRUE(shown.has_value());
        EXPECT_EQ(shown->status, unreadable) << "pass " << pass;
        EXPECT_EQ(shown->heartbeat, clock.now()) << "pass " << pass;
        clock.advance(1);
    }
    EXPECT_EQ(surface->scans(), 3u) << "Cursor is read every five seconds";

    // The next reading that works says so.
    surface->readings = {emptyReading()};
    clock.advance(CursorDesktopApprovalSource::discoveryInterval);
    run(source->scanOnce());
    EXPECT_EQ(health()->status, SourceStatus(sourceStatus::Ready{
                                    "Answering verified Cursor 3.30.8 Run and outside-workspace edit "
                                    "prompts · no desktop hook since launch"}));
}

TEST_F(CursorDesktopScanCycle, RequestsExpireAndAnUnseenEditSooner) {
    const std::string target = "/home/u/notes/todo.md";
    registered({.id = shellID, .command = target, .kind = CursorDesktopRequestKind::edit});
    // No card for this request shows in the first readings, yet it is still pending at 61 seconds:
    // the shorter lifetime does not apply to it.
    registered({.id = requestID(1), .command = "ls -la", .receivedAt = 0});
    scan(recordedReading("ready-edit-prompt"));
    EXPECT_EQ(live().size(), 1u);

    // Its prompt still showing, the edit outlives the shorter lifetime.
    clock.advance(61);
    scan(recordedReading("ready-edit-prompt"));
    EXPECT_EQ(run(source->pendingCount()), 2u);

    // Gone from a reading that cannot tell whether it was answered: it goes one pass later.
    scan(emptyReading(otherConversation));
    EXPECT_EQ(run(source->pendingCount()), 2u);
    scan(emptyReading(otherConversation));
    EXPECT_EQ(storedPending(), std::vector{requestID(1)});

    // A shell request lives 900 s, even with its card on screen.
    clock.advance(900 - 61);
    scan(recordedReading("ready-shell-card"));
    EXPECT_THAT(storedPending(), IsEmpty());
    // The card shows the same "ls -la" as the expired request, so expiry alone broke the tie, and
    // the card is now observed as one without a request.
    EXPECT_THAT(live(), Contains(Field(&AgentPrompt::family, PromptFamily::unrecognized)));
}

// The clock stands still throughout, so no request can expire and the count reflects only how the
// disappearance was judged: 0 when the request was taken for answered, 1 when that stays in doubt.
TEST_F(CursorDesktopScanCycle, AVanishedCardWasAnsweredOnlyIfItsOwnConversationWasReadCompletely) {
    const struct {
        std::string name;
        CursorDesktopScan vanished;
        std::size_t pending;
    } cases[] = {
        {"complete reading of its conversation", emptyReading(), 0},
        {"incomplete reading", emptyReading(fixtureConversation, false), 1},
        {"another conversation selected", emptyReading(otherConversation), 1},
        {"unidentified selection", emptyReading("Chat 1"), 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // All rows share one source and reuse shellID, so the conversation is resolved first to
        // keep an earlier row's request out of the count.
        run(source->resolveConversation(std::string(fixtureConversation)));
        registered({.id = shellID});
        scan(recordedReading("ready-shell-card"));
        scan(row.vanished);
        EXPECT_EQ(run(source->pendingCount()), row.pending);
    }
}

TEST_F(CursorDesktopScanCycle, TheLoopRegistersTheSourceAndEndsWithItsTaskOrTheSource) {
    registered({.id = shellID});
    surface->readings = {recordedReading("ready-shell-card")};
    // The source is off before the loop starts, so a live prompt below proves that run()
    // registered it by itself.
    run(engine->deactivate(SourceID::cursorDesktop, "Source turned off"));
    asio::cancellation_signal cancel;
    bool ended = false;
    // The handler sets ended only when the loop finishes without an exception, so cancellation has
    // to be a normal end and not an error.
    asio::co_spawn(
        io, source->run(),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error) { ended = !error; }));
    // Draining does not wait for time, so the loop gets as far as the pause after its first pass,
    // and exactly one scan is counted.
    drain(io);
    // Registering enabled the source again, and its first pass announced the card.
    EXPECT_EQ(live().size(), 1u);
    EXPECT_EQ(surface->scans(), 1u);
    cancel.emit(asio::cancellation_type::terminal);
    // Waits at most 100 turns of 10 ms, about a second, so a loop that ignores cancellation fails
    // the test instead of hanging it.
    for (int turn = 0; turn < 100 && !ended; ++turn)
        io.run_one_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended);

    // A reading that comes back after stop() changes nothing.
    surface->holdScan = true;
    const auto pass = spawn(io, source->scanOnce());
    drain(io);
    ASSERT_TRUE(surface->holding());
    run(source->stop());
    surface->release();
    drain(io);
    EXPECT_TRUE(pass->done);
    EXPECT_EQ(health()->status, SourceStatus(sourceStatus::Off{}));
    EXPECT_THAT(live(), IsEmpty());
    // A stopped source's loop returns at once.
    run(source->run());
    // The held scan was counted when it began, making two; the run() after stop() adds none.
    EXPECT_EQ(surface->scans(), 2u);
}

TEST_F(CursorDesktopScanCycle, TheStatusLineIsBuiltFromItsPartsInOrder) {
    EXPECT_EQ(
        run(source->statusText()),
        "Answering verified Cursor Run and outside-workspace edit prompts · no desktop hook since launch");

    // The requests below are stamped 3600 as well; with the default 0 they would be past the 900
    // seconds a shell request lives. The hour also turns 3:04:05 into 4:04:05.
    clock.advance(3600);
    registered({.id = requestID(1), .command = "make", .receivedAt = 3600});
    run(source->refused("hook rejected: unknown account", std::nullopt));
    registered({.id = requestID(2),
                .command = "make test",
                .receivedAt = 3600,
                .conversation = std::string(otherConversation)});
    // Both requests stay waiting although this reading is complete: neither has had its card on
    // screen, so nothing has vanished.
    scan(emptyReading(fixtureConversation, true, "1.7.2"));
    // The registration restamps the hook; the refusal's note is gone.
    EXPECT_EQ(run(source->statusText()),
              "Answering verified Cursor 1.7.2 Run and outside-workspace edit prompts · "
              "2 waiting · last hook 4:04:05\u202FPM registered");

    // A failed reading carries no version, so the line keeps 1.7.2 from the last one that did.
    scan(readingWithIssue("Allow Corvane to use Accessibility"));
    EXPECT_THAT(run(source->diagnostic()),
                StartsWith("Allow Corvane to use Accessibility · Answering verified Cursor 1.7.2 Run"));
}

} // namespace
} // namespace corvane::cursorDesktopScanTests
