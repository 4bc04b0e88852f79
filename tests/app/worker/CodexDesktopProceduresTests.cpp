// The Codex desktop connection and chat preparation, run against the real continuation, routing
// and reader-pool engines with scripted Codex profiles, session logs in the Codex home, and fakes
// for the desktop around the Codex app, its connection step and its chat opener.
#include "app/worker/CodexDesktopProcedures.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/app/worker/ProcedureFixture.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::codexDesktopProceduresTests {
namespace {

namespace fs = std::filesystem;
using testing::run;

// Runs the connection and the chat preparation and judges them by their failure text, where an
// empty string means success, and by what they leave behind: recorded calls, opened links and the
// receipt file. The fixture starts the runtime with one verified account and one completed chat; a
// test then changes the pause, the scripted profile, the session logs or the stored receipts
// before it runs a procedure. Each run builds its own procedures object, so state passes between
// runs through the engines, the fakes and the file at storePath. RecordingApp awaits the gate or
// the confirmation it is handed, and the test's hooks change state in the middle of a run.
const std::string stoppedChat = testing::fixtureThread;
const std::string runningChat = "0199a1b2-c3d4-7e5f-8a9b-00000000000b";
// The default id of prepareFailure, so repeated calls in a test ask for the same reservation
// unless they pass another id.
const Uuid reservation = *Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");

class CodexDesktopProceduresTest : public testing::ProcedureFixture {
public:
    // Must stay declared above home and tool, whose initialisers read it.
    testing::FakeCodexDesktop desktop;
    const std::string home = desktop.codex.codexHome().string();
    const std::string tool = desktop.codex.executable().string();
    const std::string project = base + "/project";
    const fs::path storePath = folder / "support" / "codex-desktop-preparations.json";
    AccountContext owner;

    // The connection step: what it was asked, and what the test does between its two gate runs.
    std::vector<std::pair<std::string, std::string>> connects;
    std::function<asio::awaitable<void>()> betweenGateRuns;

    // The chat opener: the workspaces whose link it opened, and what it does after the reservation
    // step answered.
    std::vector<std::string> openedLinks;
    std::function<void()> afterReservation;
    int sleeps = 0;

    CodexDesktopProceduresTest() {
        // The packaged tool's companion, which its fingerprint covers.
        const fs::path companion =
            fs::path(tool).parent_path().parent_path() / "CodexCLI.app/Contents/MacOS/codex";
        // Has to exist before the runtime starts and a procedure fingerprints the tool.
        testing::writeDesktopFile(companion, "#!/bin/sh\n");
        fs::permissions(companion, fs::perms::owner_all);
        fs::create_directories(project);
        showChat(stoppedChat, "desktop-completed.jsonl");

        // The runtime is given a copy of this account, so the executable and the verification time
        // must be set before startRuntime.
        owner = desktopAccount(1, "acct-1", home);
        owner.executable = tool;
        owner.identityVerifiedAt = clock.now();
        ContinuationConfiguration configured{.executable = tool, .codexHome = home};
        configured.enabled = true;
        startRuntime({owner}, configured);
        testing::ScriptedReader& profile = profiles.at(home);
        profile.account = fresh(clock.now());
        // One entry is enough although a connection reads the identity twice: the same entry
        // answers both reads.
        profile.identities = {CodexAccountIdentity{.id = "acct-1", .organizationID = std::nullopt}};
    }

    // A desktop rollout of the chat in the Codex home's session logs, written now.
    void showChat(const std::string& chat, std::string_view fixture) const {
        const fs::path rollout =
            fs::path(home) / "sessions/2025/09/05" / ("rollout-2025-09-05T13-00-00-" + chat + ".jsonl");
        // The chat id goes into the log's text as well as its file name, so both name the same
        // chat. A second call for a chat overwrites its log, which is how a test turns a running
        // chat into a completed one.
        testing::CodexHome::writeFile(
            rollout, testing::replacing(testing::fixture(fixture), testing::fixtureThread, chat));
        // Comes after the write, which would otherwise leave the real time on the file instead of
        // the test clock's.
        testing::CodexHome::setModified(rollout, clock.now());
    }

    // The app's connection step and chat opener, recording into the test.
    class RecordingApp final : public CodexDesktopApp {
    public:
        explicit RecordingApp(CodexDesktopProceduresTest& test)
            : test_(test) {}

        asio::awaitable<void> connect(std::string connectedHome, std::string connectedExecutable,
                                      CodexDesktopConnection::Recheck gate) override {
            // Recorded before the first gate run, so a connection that a gate refuses still counts
            // here, and an empty list proves that connect was never reached.
            test_.connects.emplace_back(connectedHome, connectedExecutable);
            co_await gate();
            if (test_.betweenGateRuns)
                co_await test_.betweenGateRuns();
            // This run sees whatever the hook changed. A refusal thrown by the gate is not caught
            // here and ends the connection.
            co_await gate();
        }

        asio::awaitable<void> openProject(std::string chosen, std::string, std::string,
                                          CodexDesktopChatOpener::Confirm confirm) override {
            const bool open = co_await confirm();
            // The hook runs whether or not the confirmation allowed the link; only the push below
            // depends on the answer.
            if (test_.afterReservation)
                test_.afterReservation();
            if (open)
                test_.openedLinks.push_back(chosen);
        }

    private:
        CodexDesktopProceduresTest& test_;
    };

    CodexDesktopProcedures procedures() {
        return CodexDesktopProcedures(
            host, CodexDesktopProcedures::Services{
                      .desktop = desktop.services(),
                      .clock = sharedClock(),
                      .app = std::make_shared<RecordingApp>(*this),
                      .preparations = CodexDesktopPreparationStore(storePath),
                      .blocking = io.get_executor(),
                      .owner = ::getuid(),
                      .sleep = [this](std::chrono::milliseconds delay) -> asio::awaitable<void> {
                          // Returns without real waiting and moves the test clock instead. The
                          // cast keeps fractions: 250 ms advances it by 0.25 s, where integer
                          // division would give 0 and a wait could never end.
                          ++sleeps;
                          clock.advance(static_cast<double>(delay.count()) / 1000);
                          co_return;
                      }});
    }

    std::string connectFailure() {
        CodexDesktopProcedures connection = procedures();
        return testing::failureOf(io, connection.connect());
    }

    std::string prepareFailure(std::string chosen, Uuid id = reservation) {
        CodexDesktopProcedures preparation = procedures();
        return testing::failureOf(io, preparation.prepare(std::move(chosen), id));
    }

    // Reads through a new store object, so the checks see what reached the file and not what a
    // procedure holds in memory.
    std::vector<CodexDesktopPreparation> records() const {
        return CodexDesktopPreparationStore(storePath).read();
    }
};

TEST_F(CodexDesktopProceduresTest, ConnectsOnceNothingWaitsAndAnswersTheCompletedSnapshot) {
    EXPECT_EQ(connectFailure(), "");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], std::pair(home, tool));
    EXPECT_EQ(profiles.at(home).reconnects, 1);
    EXPECT_EQ(profiles.at(home).identityReads, 2) << "the account is read before and after reconnecting";
}

// All three obstacles are set up together and then removed one by one, so each expected text also
// shows which reason takes precedence over those still present.
TEST_F(CodexDesktopProceduresTest, EachWaitingReasonRefusesInItsOrder) {
    // Paused, with a chat still running and a message about to go out: the pause is named first.
    showChat(runningChat, "desktop-running.jsonl");
    profiles.at(home).chats[stoppedChat] = CodexThreadState{.id = ConversationRef::fromKey(stoppedChat),
                                                            .latestTurn = "turn-1",
                                                            .workspace = project,
                                                            .phase = "completed"};
    workerCommand::Schedule scheduled =
        workerCommand::Schedule{.thread = ChatDesignation(stoppedChat), .message = "Later", .minutes = 1};
    run(io, engine->command(std::move(scheduled)));
    // The message is scheduled one minute ahead, so after 40 seconds it has 20 left and is still
    // pending.
    clock.advance(40);
    state->desiredPause = true;
    EXPECT_EQ(connectFailure(), "unavailable: Resume Corvane before connecting Codex");

    state->desiredPause = false;
    EXPECT_EQ(connectFailure(), "unavailable: Codex connection waits until every observed chat has stopped");

    // Rewriting the log as completed removes the running chat and leaves the scheduled message as
    // the last obstacle.
    showChat(runningChat, "desktop-completed.jsonl");
    EXPECT_EQ(connectFailure(), "unavailable: Codex connection waits for pending or unconfirmed messages");
    EXPECT_TRUE(connects.empty()) << "the app is never touched while something waits";
}

TEST_F(CodexDesktopProceduresTest, TheGateRunAfterTheAppExitedStopsAChangedConnection) {
    // The lambda's capture lives in the closure and not in the coroutine, so the closure must
    // outlive the run; the member holds it, and it is replaced only between runs.
    betweenGateRuns = [this]() -> asio::awaitable<void> {
        state->desiredPause = true;
        co_return;
    };
    EXPECT_EQ(connectFailure(), "unavailable: Codex connection paused or desktop unavailable");

    state->desiredPause = false;
    betweenGateRuns = [this]() -> asio::awaitable<void> {
        // Starts from the current configuration and changes the executable alone, so that
        // difference is what the second gate run has to notice.
        ContinuationConfiguration changed = (co_await engine->snapshot()).configuration;
        changed.executable = "/usr/local/bin/codex";
        workerCommand::Configure configure{.configuration = changed};
        co_await engine->command(std::move(configure));
    };
    EXPECT_EQ(connectFailure(), "unavailable: Codex connection settings changed; review before continuing");
    // Both attempts got past the first gate run, since the hook that spoils them runs only after
    // it.
    EXPECT_EQ(connects.size(), 2u);
    EXPECT_EQ(profiles.at(home).reconnects, 0) << "nothing reconnects after a refused step";
}

TEST_F(CodexDesktopProceduresTest, TheReconnectedAppMustShowTheSameAccountAndAConnectedStatus) {
    // The two entries answer the reads before and after reconnecting. The account id is equal in
    // both and only the organization differs, so comparing ids alone would let this change
    // through.
    profiles.at(home).identities = {CodexAccountIdentity{.id = "acct-1", .organizationID = std::nullopt},
                                    CodexAccountIdentity{.id = "acct-1", .organizationID = "org-1"}};
    EXPECT_EQ(connectFailure(), "unavailable: Codex's native account changed during connection");

    profiles.at(home).identities = {CodexAccountIdentity{.id = "acct-1", .organizationID = std::nullopt}};
    profiles.at(home).scanned.connection = "Connecting to Codex";
    EXPECT_EQ(connectFailure(), "unavailable: Codex's native status connection is still unavailable");

    profiles.at(home).scanned.connection = "Connected to Codex service";
    EXPECT_EQ(connectFailure(), "");
}

TEST_F(CodexDesktopProceduresTest, AnIdleDesktopIsPreparedAtOnceAndTheReceiptOpened) {
    desktop.idle->seconds = 5.0;
    EXPECT_EQ(prepareFailure(project), "");
    EXPECT_EQ(sleeps, 0);
    EXPECT_EQ(openedLinks, std::vector{project});
    const std::vector<CodexDesktopPreparation> stored = records();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, reservation);
    EXPECT_EQ(stored[0].accountID, owner.id);
    EXPECT_EQ(stored[0].workspace, project);
    EXPECT_EQ(stored[0].appVersion, testing::CodexDesktopHome::supportedVersion);
    // No sleep moved the clock, so the opening time equals the present test time exactly.
    EXPECT_EQ(stored[0].openedAt, clock.now());
}

TEST_F(CodexDesktopProceduresTest, UnreadableIdleTimeWaitsItsFifteenSecondsAndFails) {
    // An unknown idle time is treated as a desktop in use, not as an idle one.
    desktop.idle->seconds = std::nullopt;
    const double start = clock.continuous();
    EXPECT_EQ(prepareFailure(project),
              "unavailable: Codex chat setup waits until you finish using the desktop");
    EXPECT_GE(clock.continuous() - start, 15.0);
    // The elapsed time is the sum of the simulated sleeps, so the limit may be overshot by less
    // than 0.2 seconds.
    EXPECT_LT(clock.continuous() - start, 15.2);
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(openedLinks.empty());
}

TEST_F(CodexDesktopProceduresTest, TheSameReservationOpensNothingTwiceAndAnotherWorkspaceIsRefused) {
    ASSERT_EQ(prepareFailure(project), "");
    EXPECT_EQ(prepareFailure(project), "");
    EXPECT_EQ(openedLinks.size(), 1u) << "the same receipt opens no second link";
    EXPECT_EQ(records().size(), 1u);

    const std::string elsewhere = base + "/elsewhere";
    // The folder exists, so the refusal comes from the reservation's changed workspace and not
    // from a missing directory.
    fs::create_directories(elsewhere);
    EXPECT_EQ(prepareFailure(elsewhere), "invalid: Codex chat setup identity changed");
    EXPECT_EQ(openedLinks.size(), 1u);
    EXPECT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].issue, std::nullopt) << "a refusal before writing marks nothing";
}

TEST_F(CodexDesktopProceduresTest, EarlierReceiptsHoldNewPreparationsBack) {
    ASSERT_EQ(prepareFailure(project), "");
    // This receipt has no staged conversation yet, which is what holds back a preparation under a
    // new id.
    const CodexDesktopPreparation first = records()[0];
    EXPECT_EQ(prepareFailure(project, platform::randomUuid()),
              "unavailable: Finish the prepared test message in Codex before preparing another chat");

    // A hundred staged receipts fill the history.
    std::vector<CodexDesktopPreparation> full;
    for (int n = 0; n < 100; ++n) {
        CodexDesktopPreparation staged = first;
        staged.id = platform::randomUuid();
        // A staged conversation marks the receipt as finished. Without it the refusal about an
        // unfinished preparation would answer before the history limit of 100 is reached.
        staged.stagedConversationID = stoppedChat;
        full.push_back(staged);
    }
    // Replaces the whole file, so the unfinished first receipt is gone as well.
    OwnedSnapshotFile<std::vector<CodexDesktopPreparation>>(storePath).write(full);
    EXPECT_EQ(prepareFailure(project, platform::randomUuid()),
              "unavailable: Review the retained Codex setup history");

    // An unfinished receipt of another app version belongs to another connection.
    CodexDesktopPreparation older = first;
    older.appVersion = "26.1001.1";
    OwnedSnapshotFile<std::vector<CodexDesktopPreparation>>(storePath).write({older});
    EXPECT_EQ(prepareFailure(project, platform::randomUuid()),
              "unavailable: The pending Codex setup belongs to another connection; review it first");
    EXPECT_EQ(openedLinks.size(), 1u);
}

TEST_F(CodexDesktopProceduresTest, AFailureAfterTheReceiptWasWrittenRecordsItsIssue) {
    // The pause begins after the confirmation succeeded, when the receipt is already stored, so
    // the failure has a record to be written to.
    afterReservation = [this] { state->desiredPause = true; };
    EXPECT_EQ(prepareFailure(project), "unavailable: Codex setup paused after opening; check its draft");
    const std::vector<CodexDesktopPreparation> stored = records();
    ASSERT_EQ(stored.size(), 1u);
    // The stored issue is the bare sentence, without the kind that failureOf puts before it.
    EXPECT_EQ(stored[0].issue, "Codex setup paused after opening; check its draft");
    // The opening time stays empty although the app opened the link, because the check after the
    // opening failed.
    EXPECT_EQ(stored[0].openedAt, std::nullopt);
}

TEST(CodexDesktopBaseline, KeepsTheChatsWhoseIdIsAUuidInLowerCase) {
    // The first id is kept in lower case and the last as it stands, in their original order. The
    // second is no UUID, and the third is dropped although it contains two, because the key as a
    // whole is not one.
    const std::vector<CodexThreadState> chats{
        {.id = ConversationRef::fromKey("0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B")},
        {.id = ConversationRef::fromKey("not-a-chat")},
        {.id = ConversationRef::fromKey(
             "codex-context:0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b:0199a1b2-c3d4-7e5f-8a9b-00000000000c")},
        {.id = ConversationRef::fromKey("0199a1b2-c3d4-7e5f-8a9b-00000000000b")}};
    EXPECT_EQ(CodexDesktopProcedures::baselineConversationIDs(chats),
              (std::vector<std::string>{"0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
                                        "0199a1b2-c3d4-7e5f-8a9b-00000000000b"}));
}

} // namespace
} // namespace corvane::codexDesktopProceduresTests
