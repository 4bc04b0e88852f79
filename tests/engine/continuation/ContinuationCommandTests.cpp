/*
 * Sends single commands to a running continuation engine and checks the answer or refusal text,
 * the published snapshot and the journal records. A test seeds the journal before start(), because
 * the engine restores its actions from there, then advances a manual clock and issues commands
 * through the fixture. Journal bytes or record counts taken before and after a command show
 * whether it wrote anything. Lists are copied first where a later command reorders them.
 */
#include "domain/text/Text.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <functional>
#include <gmock/gmock.h>

namespace corvane::testing::continuationCommandTests {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Keys of a Codex, a Cursor and a native agent chat. The hold pass tells them apart: with Cursor
// resuming absent, a Codex retry stays while the other two are held.
const std::string codexChat = "019a0000-0000-7000-8000-00000000000a";
const std::string cursorChat = "cursor:cli:abcd:00000000-0000-4000-8000-0000000000c1";
const std::string nativeChat =
    "agent:claudeCode:cli:00000000-0000-4000-8000-0000000000a1:00000000-0000-4000-8000-0000000000b1";

class ContinuationCommandTest : public ContinuationEngineFixture {
public:
    // Counts the seeded records too, so tests compare against an earlier count. A Configure that
    // holds two retries raises it by 2, although it also journals a configuration.
    std::size_t actionRecords() const {
        const auto all = records();
        return static_cast<std::size_t>(
            std::ranges::count_if(all, [](const auto& record) { return record.action.has_value(); }));
    }
    // Keeps journal order, so back() is the configuration written last. It is empty when none was
    // written, and back() would then be undefined.
    std::vector<ContinuationConfiguration> configurations() const {
        std::vector<ContinuationConfiguration> found;
        for (const auto& record : records()) {
            if (record.configuration)
                found.push_back(*record.configuration);
        }
        return found;
    }
    // Configure carries a whole configuration, not a difference. Starting from the published one
    // sends untouched fields back as they are, and an empty callback resends the current settings.
    WorkerSnapshot configure(const std::function<void(ContinuationConfiguration&)>& change) {
        ContinuationConfiguration next = snapshot().configuration;
        change(next);
        return command(workerCommand::Configure{next});
    }
};

TEST_F(ContinuationCommandTest, RefusalsCarryTheirKindAndExactTextAndChangeNothing) {
    journal().append(submitted(1, codexChat, ContinuationState::queued, 30));
    start();
    ContinuationConfiguration otherHome = initial();
    otherHome.codexHome = codexHome.substr(0, codexHome.size() - 4) + "HOME"; // only letter case differs
    // Stops the test if the fixture's path no longer ends in the letters "home", whatever their
    // case. The new path would then name a different folder and the refusal would not prove a
    // case-sensitive comparison.
    ASSERT_EQ(text::lowercased(otherHome.codexHome), text::lowercased(codexHome));
    const std::string unsend = "invalid: This action may already have been submitted; it cannot be unsent";
    const std::string confirm =
        "invalid: Confirm that the submitted turn and its tools stopped before releasing its reservation";
    // uuid(1) is already sent and uuid(9) matches no seeded action; both get the same words.
    // Delays 0 and 1441 are the nearest values outside 1 to 1440. The first release names a sent
    // action without confirming that it stopped, the second confirms but names an unknown id.
    // Enroll is refused because this test attaches no work queue.
    const std::pair<WorkerCommand, std::string> cases[] = {
        {workerCommand::Configure{otherHome},
         "invalid: Changing Codex home requires a separate worker journal"},
        {workerCommand::Schedule{.thread = ChatDesignation(codexChat), .message = "Hi", .minutes = 0},
         "invalid: Choose a delay from 1 to 1440 minutes"},
        {workerCommand::Schedule{.thread = ChatDesignation(codexChat), .message = "Hi", .minutes = 1441},
         "invalid: Choose a delay from 1 to 1440 minutes"},
        {workerCommand::Cancel{uuid(9)}, unsend},
        {workerCommand::Cancel{uuid(1)}, unsend},
        {workerCommand::Expedite{uuid(9)}, "invalid: Only an unsent retry can be resumed now"},
        {workerCommand::Expedite{uuid(1)}, "invalid: Only an unsent retry can be resumed now"},
        {workerCommand::ResolveContinuation{.id = uuid(1), .stopped = false}, confirm},
        {workerCommand::ResolveContinuation{.id = uuid(9), .stopped = true}, confirm},
        {workerCommand::Work{
             workQueueCommand::Enroll{.thread = ChatDesignation(codexChat), .workspace = "/w"}},
         "unavailable: Work queue is unavailable or another queue command is in progress"},
    };
    const std::string before = journalBytes();
    const WorkerSnapshot published = snapshot();
    for (const auto& [each, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(refusal(each), expected);
    }
    EXPECT_EQ(journalBytes(), before);
    EXPECT_EQ(snapshot().actions, published.actions);
    EXPECT_EQ(snapshot().configuration, published.configuration);
}

TEST_F(ContinuationCommandTest, CommandsThatChangeNothingAnswerWithAFreshHeartbeat) {
    start();
    const Date stored = snapshot().heartbeat;
    // No approval "p" is set up here, so the last two commands find nothing to act on. The 3
    // seconds before each command make an answer with an old heartbeat fail.
    for (const WorkerCommand& each :
         {WorkerCommand{workerCommand::Snapshot{}}, WorkerCommand{workerCommand::CancelApproval{"p"}},
          WorkerCommand{workerCommand::ApprovalShown{"p"}}}) {
        clock.advance(3);
        EXPECT_EQ(command(each).heartbeat, clock.now());
    }
    const std::string before = journalBytes();
    clock.advance(3);
    EXPECT_EQ(snapshot().heartbeat, clock.now());
    EXPECT_NE(stored, clock.now());
    EXPECT_EQ(journalBytes(), before);
}

TEST_F(ContinuationCommandTest, ConfigureClampsKeepsStoppedAndJournalsEveryTime) {
    start();
    run(io, engine->activateForApp(std::nullopt));
    // The first two fields are sent, the last two expected back. Retry minutes are held to 1 to
    // 1440 and countdown seconds to 2 to 60: {0, 1} comes back as {1, 2} and {2000, 90} as {1440,
    // 60}, while the limits themselves pass unchanged.
    struct Case {
        std::int64_t retryMinutes, countdownSeconds, publishedRetry, publishedCountdown;
    };
    const Case cases[] = {
        {0, 1, 1, 2}, {2000, 90, 1440, 60}, {1, 2, 1, 2}, {1440, 60, 1440, 60}, {30, 5, 30, 5}};
    std::size_t journaled = configurations().size();
    for (const Case& each : cases) {
        const WorkerSnapshot answer = configure([&](ContinuationConfiguration& next) {
            next.retryMinutes = each.retryMinutes;
            next.countdownSeconds = each.countdownSeconds;
            next.stopped = true; // configure never stops background work
        });
        EXPECT_EQ(answer.configuration.retryMinutes, each.publishedRetry);
        EXPECT_EQ(answer.configuration.countdownSeconds, each.publishedCountdown);
        EXPECT_FALSE(answer.configuration.stopped);
        EXPECT_EQ(configurations().size(), ++journaled);
        // The journal gets the clamped values, not the requested ones, so a restart restores what
        // was answered.
        EXPECT_EQ(configurations().back(), answer.configuration);
    }
}

TEST_F(ContinuationCommandTest, TheHoldPassHoldsOnlyUnsentRetriesThatResumingNoLongerCovers) {
    // The last argument names the failure that a retry answers. Without one an unsent action is no
    // automatic retry: action 3 is left alone by both passes. Action 6 does answer a failure, so
    // there the queued state is what must prevent a hold.
    journal().append(planned(1, codexChat, ContinuationState::pending, "f-1"));
    journal().append(planned(2, codexChat, ContinuationState::waiting, "f-2"));
    journal().append(planned(3, codexChat)); // the owner's own send
    journal().append(planned(4, cursorChat, ContinuationState::pending, "f-4"));
    journal().append(planned(5, nativeChat, ContinuationState::pending, "f-5"));
    ContinuationAction sent = submitted(6, codexChat, ContinuationState::queued, 10);
    sent.failureID = "f-6";
    journal().append(sent);
    start();
    const std::string held = "Automatic resuming is off; retry held";

    // Automatic resuming on, Cursor resuming absent: Cursor and native retries are held.
    clock.advance(1);
    // Sending Configure is what runs the pass, so unchanged settings are enough to hold actions 4
    // and 5. The later rise of 2 records then stands for actions 1 and 2 alone.
    configure([](ContinuationConfiguration&) {});
    EXPECT_EQ(published(uuid(4)).reason, held);
    EXPECT_EQ(published(uuid(4)).state, ContinuationState::waiting);
    EXPECT_EQ(published(uuid(5)).reason, held);
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::pending);

    // Switched off: the Codex retries are held too, each with its own date.
    clock.advance(1);
    const std::size_t before = actionRecords();
    configure([](ContinuationConfiguration& next) { next.enabled = false; });
    EXPECT_EQ(actionRecords(), before + 2);
    for (const unsigned n : {1U, 2U}) {
        const ContinuationAction action = published(uuid(n));
        EXPECT_EQ(action.state, ContinuationState::waiting);
        EXPECT_EQ(action.reason, held);
        EXPECT_EQ(action.date, clock.now());
    }
    EXPECT_EQ(published(uuid(3)).state, ContinuationState::pending);
    EXPECT_EQ(published(uuid(6)).state, ContinuationState::queued);

    // The same configuration again holds nothing twice.
    configure([](ContinuationConfiguration& next) { next.enabled = false; });
    EXPECT_EQ(actionRecords(), before + 2);
}

TEST_F(ContinuationCommandTest, WithBothKindsOfResumingOnNothingIsHeld) {
    journal().append(planned(4, cursorChat, ContinuationState::pending, "f-4"));
    start();
    configure([](ContinuationConfiguration& next) { next.cursorRecoveryEnabled = true; });
    EXPECT_EQ(published(uuid(4)).state, ContinuationState::pending);
}

TEST_F(ContinuationCommandTest, CancelAndExpediteTouchOnlyUnsentActions) {
    journal().append(planned(1, codexChat, ContinuationState::pending, "f-1"));
    ContinuationAction retry = planned(2, codexChat, ContinuationState::waiting);
    retry.retryAt = clock.now().advanced(600);
    journal().append(retry);
    // The increment comes before use, so the sent actions get numbers 11 to 14 in the order of the
    // states. Number 11 is seeded as dispatching, which the restore turns into uncertain.
    unsigned n = 10;
    for (const ContinuationState state : {ContinuationState::dispatching, ContinuationState::queued,
                                          ContinuationState::resumed, ContinuationState::uncertain}) {
        journal().append(submitted(++n, codexChat, state, 5));
    }
    start();

    clock.advance(2);
    command(workerCommand::Cancel{uuid(1)});
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::cancelled);
    EXPECT_EQ(published(uuid(1)).reason, "Cancelled by owner");
    EXPECT_EQ(published(uuid(1)).date, clock.now());
    // A newly recorded change brings its action to the front of the published list. A second
    // cancel gets the text for sent actions although action 1 was not sent: once cancelled, it no
    // longer counts as unsent.
    EXPECT_EQ(actions().front().id, uuid(1));
    EXPECT_EQ(refusal(workerCommand::Cancel{uuid(1)}),
              "invalid: This action may already have been submitted; it cannot be unsent");
    for (unsigned sent = 11; sent <= 14; ++sent) {
        EXPECT_EQ(refusal(workerCommand::Cancel{uuid(sent)}),
                  "invalid: This action may already have been submitted; it cannot be unsent");
    }

    clock.advance(2);
    // Expedite does not hand the message over itself. The action stays waiting, with due moved to
    // now and the retry time cleared, and the sending is left to a cycle.
    command(workerCommand::Expedite{uuid(2)});
    const ContinuationAction earlier = published(uuid(2));
    EXPECT_EQ(earlier.state, ContinuationState::waiting);
    EXPECT_EQ(earlier.due, clock.now());
    EXPECT_EQ(earlier.retryAt, std::nullopt);
    EXPECT_EQ(earlier.reason, "Owner requested an earlier retry");
    EXPECT_EQ(actions().front().id, uuid(2));
}

TEST_F(ContinuationCommandTest, AReleaseRecordsItsGroupInOrderWithTheNamedActionLast) {
    const Uuid account = uuid(70);
    const auto resumed = [&](unsigned n, double secondsAgo, std::optional<Uuid> context) {
        ContinuationAction action = submitted(n, codexChat, ContinuationState::resumed, secondsAgo);
        action.accountContextID = context;
        return action;
    };
    // The named action 3 was submitted 100 seconds ago. Actions 1 and 2, at 300 and 200, are older
    // and share its account. Action 4, at 50, fails on time alone; action 5, at 250, is old enough
    // and fails on the account alone.
    journal().append(resumed(1, 300, account));      // earlier, same account: in the group
    journal().append(resumed(2, 200, account));      // earlier, same account: in the group
    journal().append(resumed(3, 100, account));      // the named one
    journal().append(resumed(4, 50, account));       // submitted later: not in the group
    journal().append(resumed(5, 250, std::nullopt)); // another account context
    journal().append(submitted(6, codexChat, ContinuationState::uncertain, 20));
    start();
    const std::vector<ContinuationAction> listed = actions();

    clock.advance(1);
    const std::size_t before = actionRecords();
    command(workerCommand::ResolveContinuation{.id = uuid(3), .stopped = true});
    EXPECT_EQ(actionRecords(), before + 3);
    std::vector<Uuid> recorded;
    for (const auto& record : records()) {
        if (record.action)
            recorded.push_back(record.action->id);
    }
    // The group members in the order the published list held them, the named action last.
    std::vector<Uuid> expectedOrder;
    for (const ContinuationAction& action : listed) {
        if (action.id == uuid(1) || action.id == uuid(2))
            expectedOrder.push_back(action.id);
    }
    expectedOrder.push_back(uuid(3));
    // The six seeded action records already make the vector long enough for end() - 3. Being
    // written last is also what puts action 3 at the front of the list.
    EXPECT_EQ(std::vector(recorded.end() - 3, recorded.end()), expectedOrder);
    EXPECT_EQ(actions().front().id, uuid(3));
    for (const unsigned n : {1U, 2U, 3U}) {
        const ContinuationAction action = published(uuid(n));
        // A release sets the end time and the reason but keeps the state, so the delivery stays on
        // record. With the end time set, the same release is refused a second time.
        EXPECT_EQ(action.executionFinishedAt, clock.now());
        EXPECT_EQ(action.reason, "Recorded turns verified stopped; delivery history retained without replay");
        EXPECT_EQ(action.state, ContinuationState::resumed);
    }
    EXPECT_EQ(published(uuid(4)).executionFinishedAt, std::nullopt);
    EXPECT_EQ(published(uuid(5)).executionFinishedAt, std::nullopt);
    EXPECT_EQ(
        refusal(workerCommand::ResolveContinuation{.id = uuid(3), .stopped = true}),
        "invalid: Confirm that the submitted turn and its tools stopped before releasing its reservation");

    // Adds one record: 3 from the release above and 1 here give 4. Actions 4 and 5 are older than
    // action 6 and still open, yet neither is taken along.
    command(workerCommand::ResolveContinuation{.id = uuid(6), .stopped = true});
    EXPECT_EQ(actionRecords(), before + 4);
}

TEST_F(ContinuationCommandTest, PauseStopAndResumeJournalTheConfigurationTheySet) {
    start();
    const Date until = clock.now().advanced(3600);
    EXPECT_EQ(command(workerCommand::PauseUntil{until}).configuration.pauseUntil, until);
    EXPECT_TRUE(configurations().back().paused);

    // Resume clears paused and stopped together. Since the old end date stays behind, a set
    // pauseUntil alone does not mean paused; the paused field has to be read as well.
    ContinuationConfiguration resumed = command(workerCommand::Resume{}).configuration;
    EXPECT_FALSE(resumed.paused);
    EXPECT_FALSE(resumed.stopped);
    EXPECT_EQ(resumed.pauseUntil, until); // resume keeps the end of the old pause
    EXPECT_EQ(configurations().back(), resumed);

    EXPECT_TRUE(command(workerCommand::Stop{}).configuration.stopped);
    EXPECT_TRUE(configurations().back().stopped);
    EXPECT_TRUE(flags().active); // a stop leaves the engine working

    command(workerCommand::PauseUntil{until});
    const ContinuationConfiguration paused = command(workerCommand::Pause{true}).configuration;
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.pauseUntil, std::nullopt);
    command(workerCommand::PauseUntil{std::nullopt});
    EXPECT_TRUE(configurations().back().paused);
    EXPECT_EQ(configurations().back().pauseUntil, std::nullopt);
    EXPECT_FALSE(command(workerCommand::Pause{false}).configuration.paused);
}

TEST_F(ContinuationCommandTest, AfterShutdownEveryCommandIsRefusedAndTheJournalKeepsItsConfiguration) {
    journal().append(planned(1, codexChat));
    start();
    run(io, engine->activateForApp(std::nullopt));
    const std::string before = journalBytes();
    run(io, engine->shutdown());
    // Published state and journal differ here by rule: stopped is shown, but the last
    // configuration on disk still has it false, so a shutdown is not restored later as a stop.
    EXPECT_TRUE(snapshot().configuration.stopped);
    EXPECT_FALSE(configurations().back().stopped);
    // Even the Snapshot command is refused after a shutdown, while the direct snapshot() read
    // above still answers.
    for (const WorkerCommand& each :
         {WorkerCommand{workerCommand::Snapshot{}}, WorkerCommand{workerCommand::Cancel{uuid(1)}},
          WorkerCommand{workerCommand::Resume{}}, WorkerCommand{workerCommand::Discover{}}}) {
        EXPECT_EQ(refusal(each), "unavailable: Corvane is stopping");
    }
    EXPECT_EQ(journalBytes(), before);
}

TEST_F(ContinuationCommandTest, AFailedAppendStopsEveryLaterCommandWithTheIssue) {
    journal().append(planned(1, codexChat));
    journal().append(planned(2, codexChat, ContinuationState::waiting));
    start();
    const std::vector<ContinuationAction> before = actions();
    breakJournal();

    EXPECT_NE(refusal(workerCommand::Cancel{uuid(1)}), "");
    const WorkerSnapshot stopped = snapshot();
    ASSERT_TRUE(stopped.issue);
    EXPECT_THAT(*stopped.issue, StartsWith("Continuation stopped because its journal could not be saved: "));
    // The cancel must not show when its record did not reach the journal, or the published list
    // would differ from what a restart restores.
    EXPECT_EQ(stopped.actions, before);
    EXPECT_FALSE(flags().writable);
    for (const WorkerCommand& each :
         {WorkerCommand{workerCommand::Snapshot{}}, WorkerCommand{workerCommand::Cancel{uuid(2)}},
          WorkerCommand{workerCommand::Pause{true}}, WorkerCommand{workerCommand::Discover{}}}) {
        EXPECT_EQ(refusal(each), "unavailable: " + *stopped.issue);
    }
}

TEST_F(ContinuationCommandTest, DiscoverPublishesTheScanAndAFailedScanChangesNothing) {
    start();
    command(workerCommand::Pause{true});
    CodexThreadState unknown{.id = ConversationRef::fromKey("chat-unknown")};
    // Unknown conversations are left out of the published chats: two are added and one comes back.
    // The scan issue does not make the scan fail; it is published beside the result.
    unknown.known = false;
    world.add(CodexThreadState{.id = ConversationRef::fromKey("chat-a")});
    world.add(unknown);
    world.scanIssue = "One session log could not be read";
    const WorkerSnapshot answer = command(workerCommand::Discover{});
    ASSERT_TRUE(answer.chats);
    ASSERT_EQ(answer.chats->size(), 1U);
    EXPECT_EQ(answer.chats->front().id.key(), "chat-a");
    EXPECT_EQ(answer.connection, "Connected to Codex service");
    EXPECT_EQ(answer.issue, world.scanIssue);
    EXPECT_EQ(answer.lastScan, std::nullopt);

    // The connection text changes along with the failure, so publishing any part of the failed
    // scan would show below. The refusal is the exception's own text, with no kind in front.
    world.scanFailure = std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
    world.connection = "Disconnected";
    EXPECT_EQ(refusal(workerCommand::Discover{}), "Codex is unreachable");
    const WorkerSnapshot unchanged = snapshot();
    EXPECT_EQ(unchanged.chats, answer.chats);
    EXPECT_EQ(unchanged.connection, answer.connection);
    EXPECT_EQ(unchanged.issue, answer.issue);
}

TEST_F(ContinuationCommandTest, PolicyUpdatesAndInteractivityMoveTheAdmissionGeneration) {
    start();
    // An end without a begin keeps the count of open updates at 0 but still moves the generation
    // to 1. The next three calls give 0 + 1 + 1 - 1 = 1 open update and generations 2, 3 and 4.
    run(io, engine->policyUpdate(false));
    EXPECT_EQ(flags().policyUpdates, 0);
    EXPECT_EQ(flags().admissionGeneration, 1);
    run(io, engine->policyUpdate(true));
    run(io, engine->policyUpdate(true));
    run(io, engine->policyUpdate(false));
    EXPECT_EQ(flags().policyUpdates, 1);
    EXPECT_EQ(flags().admissionGeneration, 4);

    run(io, engine->setWorkInteractive(true));
    // Repeating the same interactivity is no change and leaves the generation at 5, whereas a
    // repeated policy update moved it.
    run(io, engine->setWorkInteractive(true));
    EXPECT_EQ(flags().admissionGeneration, 5);
    run(io, engine->setWorkInteractive(false));
    EXPECT_EQ(flags().admissionGeneration, 6);
    EXPECT_FALSE(flags().interactive);

    run(io, engine->reportPowerAssertion(true));
    EXPECT_TRUE(snapshot().powerAssertion);
}

} // namespace
} // namespace corvane::testing::continuationCommandTests
