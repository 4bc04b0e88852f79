/*
 * Checks how the routing engine hands a task from one chat to another and how it keeps records of
 * managed chats. A test plants a RoutingSnapshot, starts the engine on it and only then makes its
 * calls, because the engine works from the state it loads at start. Results are judged by the
 * failure text, where an empty string means success, by the journal revision, which rises by one
 * for a stored change and stays put for a repeat or a refusal, and by the stored snapshot.
 */
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>
#include <set>
#include <utility>

namespace corvane::handoffTests {
namespace {

using testing::run;
using testing::uuid;
using Phase = HandoffPhase;

// Several unmet preconditions of a preparation share this one text, so a matching failure does not
// tell which of them was missing. A refusal case is telling only if the rest of its input is
// acceptable.
const std::string needsStoppedSource =
    "unavailable: Handoff needs a stopped source, checkpoint and permitted destination";
const std::string retainsOwnership = "unavailable: An outstanding handoff retains task ownership";
const std::string staleTransition = "invalid: Stale or invalid handoff transition";

class HandoffTest : public testing::RoutingEngineFixture {
public:
    const std::string workspace = base + "/project";

    ProjectRoutingPolicy project() const {
        return ProjectRoutingPolicy{.id = uuid(70), .name = "Parser", .workspace = workspace};
    }

    RoutingSnapshot plantedState() const {
        return RoutingSnapshot{.accounts = {account(1), account(2, "acct-2")}, .projects = {project()}};
    }

    WorkItem task(unsigned n = 1) const {
        WorkItem item = samples::item(n, "thread-a");
        item.routing = TaskRouting{.projectID = uuid(70), .preferredProduct = std::nullopt};
        return item;
    }

    // A chat of account `n` in the project's workspace.
    WorkTarget destination(std::string thread, unsigned n = 1) const {
        WorkTarget chat;
        chat.thread = ConversationRef::fromKey(thread);
        chat.codexHome = account(n).dataRoot;
        chat.owner = testing::journalOwner;
        chat.workspace = workspace;
        return chat;
    }

    // `n` picks both the chat's data folder and the account id, so the two agree. The final `true`
    // reports the source as stopped. Use this only where success is expected; refusals go through
    // `failureOf`, which yields the text to compare.
    HandoffRecord prepare(const WorkItem& item, const std::string& thread, unsigned n = 1) {
        return run(io, engine->prepareHandoff(item, destination(thread, n), uuid(n), true));
    }

    // Handoff and task ids both derive from `n`, for example 501 and 601 for `n` = 1. Giving each
    // record its own task keeps the rule of one outstanding handoff per task out of tests that
    // plant several.
    HandoffRecord planted(unsigned n, Phase phase, std::optional<Uuid> runID = std::nullopt) const {
        return HandoffRecord{.id = uuid(500 + n),
                             .taskID = uuid(600 + n),
                             .sourceThread = ConversationRef::fromKey("thread-a"),
                             .destinationThread = ConversationRef::fromKey("thread-b"),
                             .accountID = uuid(1),
                             .checkpoint = {},
                             .date = Date{700000000},
                             .phase = phase,
                             .runID = runID};
    }

    ManagedChatRecord chat(unsigned n) const {
        return ManagedChatRecord{.id = "chat-" + std::to_string(n),
                                 .projectID = uuid(70),
                                 .accountID = uuid(1),
                                 .thread = ConversationRef::fromKey("thread-" + std::to_string(n)),
                                 .name = "Chat",
                                 .observedAt = Date{700000000}};
    }
};

TEST_F(HandoffTest, EveryPhaseMoveFollowsTheTable) {
    // No pair starts with `started` or `abandoned`, so both are final. `uncertain` leads only to
    // `started`: a submission that may have arrived cannot be abandoned.
    const std::set<std::pair<Phase, Phase>> allowed = {
        {Phase::prepared, Phase::submitting},  {Phase::prepared, Phase::abandoned},
        {Phase::submitting, Phase::accepted},  {Phase::submitting, Phase::uncertain},
        {Phase::submitting, Phase::abandoned}, {Phase::accepted, Phase::started},
        {Phase::accepted, Phase::uncertain},   {Phase::uncertain, Phase::started},
    };
    // One stored handoff for every pair; `submitting` ones are loaded as `uncertain`, so they are
    // reached through a stored move from `prepared`.
    RoutingSnapshot state = plantedState();
    // The counter numbers the pairs in loop order. The second set of loops must run in the same
    // order, or `uuid(500 + n)` would address a record planted for another pair.
    unsigned n = 0;
    for (Phase from : allHandoffPhases)
        for ([[maybe_unused]] Phase to : allHandoffPhases)
            state.handoffs.push_back(planted(n++, from == Phase::submitting ? Phase::prepared : from));
    plant(state);
    start();
    n = 0;
    for (Phase from : allHandoffPhases) {
        for (Phase to : allHandoffPhases) {
            const Uuid id = uuid(500 + n++);
            // This move is made before `before` is read, so its own revision is not counted
            // against the move under test.
            if (from == Phase::submitting)
                run(io, engine->handoff(id, Phase::submitting, std::nullopt));
            SCOPED_TRACE(std::string(enumText(from)) + " to " + std::string(enumText(to)));
            const std::int64_t before = revision();
            // A repeat of the current phase succeeds although the table does not list it. The
            // revision check below then separates it from a real move, which adds one.
            const std::string expected = from == to || allowed.contains({from, to}) ? "" : staleTransition;
            EXPECT_EQ(failureOf(engine->handoff(id, to, std::nullopt)), expected);
            EXPECT_EQ(revision(), before + (allowed.contains({from, to}) ? 1 : 0))
                << "a repeated report stores nothing";
            const RoutingSnapshot file = stored();
            const HandoffRecord& after = *std::ranges::find(file.handoffs, id, &HandoffRecord::id);
            EXPECT_EQ(after.phase, expected.empty() ? to : from);
            // Only a real move into `started` sets the time. A record planted as `started` has
            // none, and repeating that phase does not add one.
            EXPECT_EQ(after.startedAt.has_value(), to == Phase::started && allowed.contains({from, to}));
        }
    }
    EXPECT_EQ(failureOf(engine->handoff(uuid(9), Phase::started, std::nullopt)), "invalid: Unknown handoff");
}

TEST_F(HandoffTest, RunIdsMustAgreeOnceOneIsRecorded) {
    RoutingSnapshot state = plantedState();
    // Handoff 501 already carries run 31, while 502 has none. The first shows that a differing run
    // is refused, the second that the first run named is adopted.
    state.handoffs = {planted(1, Phase::accepted, uuid(31)), planted(2, Phase::accepted)};
    plant(state);
    start();
    EXPECT_EQ(failureOf(engine->handoff(uuid(501), Phase::started, uuid(32))), staleTransition);
    EXPECT_EQ(failureOf(engine->handoff(uuid(501), Phase::accepted, uuid(32))), staleTransition)
        << "the same phase with another run is not a repeat";
    EXPECT_EQ(failureOf(engine->handoff(uuid(501), Phase::accepted, uuid(31))), "");
    EXPECT_EQ(revision(), 0);
    clock.advance(30);
    EXPECT_EQ(failureOf(engine->handoff(uuid(501), Phase::started, uuid(31))), "");
    EXPECT_EQ(failureOf(engine->handoff(uuid(502), Phase::started, uuid(33))), "");
    const RoutingSnapshot after = stored();
    EXPECT_EQ(after.handoffs[0].startedAt, clock.now());
    EXPECT_EQ(after.handoffs[1].runID, uuid(33)) << "a run named first is recorded";
}

TEST_F(HandoffTest, ATaskHasOneOutstandingHandoffAndARepeatedPreparationIsTheSame) {
    plant(plantedState());
    start();
    const HandoffRecord first = prepare(task(), "thread-b");
    EXPECT_EQ(first.phase, Phase::prepared);
    EXPECT_EQ(first.sourceThread.key(), "thread-a");
    EXPECT_EQ(first.checkpoint, WorkCheckpoint{}) << "a task that never ran carries an empty checkpoint";
    EXPECT_EQ(first.date, clock.now());
    EXPECT_EQ(prepare(task(), "thread-b"), first);
    EXPECT_EQ(revision(), 1);
    EXPECT_EQ(stored().handoffs.size(), 1u);

    EXPECT_EQ(failureOf(engine->prepareHandoff(task(), destination("thread-c"), uuid(1), true)),
              retainsOwnership);
    EXPECT_EQ(failureOf(engine->prepareHandoff(task(), destination("thread-b", 2), uuid(2), true)),
              retainsOwnership)
        << "the same chat on another account";
    EXPECT_NE(prepare(task(2), "thread-c").id, first.id) << "another task's handoff is its own";

    run(io, engine->handoff(first.id, Phase::submitting, uuid(31)));
    // A later report may leave out the run id: run 31 was given with `submitting`, and `accepted`
    // without one still goes through.
    run(io, engine->handoff(first.id, Phase::accepted, std::nullopt));
    EXPECT_EQ(failureOf(engine->prepareHandoff(task(), destination("thread-b"), uuid(1), true)),
              retainsOwnership)
        << "an accepted handoff is no longer a repeatable preparation";
    // Reaching `started` ends the hold on the task, so the next preparation succeeds even with a
    // different destination.
    run(io, engine->handoff(first.id, Phase::started, uuid(31)));
    const HandoffRecord second = prepare(task(), "thread-c");
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(stored().handoffs.size(), 3u);
}

TEST_F(HandoffTest, PreparationNeedsAStoppedSourceACheckpointAndAPermittedDestination) {
    const auto ran = [&](ContinuationState delivery, bool checkpoint) {
        WorkItem item = task();
        ContinuationAction action = samples::action("thread-a");
        action.state = delivery;
        item.runs = {WorkRun{.id = uuid(80), .delivery = action}};
        if (checkpoint)
            item.checkpoint = WorkCheckpoint{"half", "rest", "none", "go on", "abc", {"a.cpp"}};
        return item;
    };
    const auto changed = [&](std::function<void(WorkItem&)> change) {
        WorkItem item = task();
        change(item);
        return item;
    };
    const auto elsewhere = [&](std::function<void(WorkTarget&)> change) {
        WorkTarget chat = destination("thread-b");
        change(chat);
        return chat;
    };
    // The organisation scope is what the project's policy does not permit. The destination is
    // built for account 3 as well, so the data folder is not the reason for the refusal.
    AccountContext organisation = account(3, "acct-3");
    organisation.scope = AccountScope::organization;
    organisation.organizationID = "org-1";
    // `stopped` is the caller's report about the source and is judged together with the item: a
    // task marked running is refused even when the report is true. An empty `failure` means the
    // handoff is stored.
    const struct {
        const char* name;
        WorkItem item;
        WorkTarget destination;
        Uuid account;
        bool stopped;
        std::string failure;
    } cases[] = {
        {"a source still running", task(), destination("thread-b"), uuid(1), false, needsStoppedSource},
        {"a cancel request", changed([](WorkItem& i) { i.cancelRequested = true; }), destination("thread-b"),
         uuid(1), true, needsStoppedSource},
        {"a running task", changed([](WorkItem& i) { i.state = WorkState::running; }),
         destination("thread-b"), uuid(1), true, needsStoppedSource},
        {"a waiting task", changed([](WorkItem& i) { i.state = WorkState::waiting; }),
         destination("thread-b"), uuid(1), true, ""},
        {"a delivery that may be in flight", ran(ContinuationState::uncertain, true), destination("thread-b"),
         uuid(1), true, needsStoppedSource},
        {"a sent delivery", ran(ContinuationState::resumed, true), destination("thread-b"), uuid(1), true,
         ""},
        {"ran without a checkpoint", ran(ContinuationState::resumed, false), destination("thread-b"), uuid(1),
         true, needsStoppedSource},
        {"no routing", changed([](WorkItem& i) { i.routing.reset(); }), destination("thread-b"), uuid(1),
         true, needsStoppedSource},
        {"an unknown account", task(), destination("thread-b"), uuid(9), true, needsStoppedSource},
        {"an account the project excludes", task(), destination("thread-b", 3), uuid(3), true,
         needsStoppedSource},
        {"a chat of another user", task(), elsewhere([](WorkTarget& t) { t.owner += 1; }), uuid(1), true,
         needsStoppedSource},
        {"a chat of another data folder", task(), destination("thread-b", 2), uuid(1), true,
         needsStoppedSource},
        {"a chat in another workspace", task(), elsewhere([&](WorkTarget& t) { t.workspace = base; }),
         uuid(1), true, needsStoppedSource},
        {"an identity naming the account's data folder", task(), elsewhere([&](WorkTarget& t) {
             // The chat's own folder is wrong here, yet the case succeeds because the identity
             // names the data folder of account 1. Without an identity a foreign folder is
             // refused, as in the case of another data folder above.
             t.codexHome = base + "/other";
             t.identity = testing::targetIdentity(AgentProvider::codex, "acct-1", account(1).dataRoot,
                                                  "/usr/bin/codex");
         }),
         uuid(1), true, ""},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case plants and starts afresh, since a handoff stored by an earlier case would
        // otherwise hold the task and shift the revision the next case starts from.
        RoutingSnapshot state = plantedState();
        state.accounts.push_back(organisation);
        plant(state);
        start();
        EXPECT_EQ(failureOf(engine->prepareHandoff(testCase.item, testCase.destination, testCase.account,
                                                   testCase.stopped)),
                  testCase.failure);
        EXPECT_EQ(revision(), testCase.failure.empty() ? 1 : 0);
    }
    // A checkpoint travels with the handoff.
    plant(plantedState());
    start();
    const HandoffRecord carried = prepare(ran(ContinuationState::resumed, true), "thread-b");
    EXPECT_EQ(carried.checkpoint.changedArtifacts, std::vector<std::string>{"a.cpp"});
}

TEST_F(HandoffTest, ASubmissionInterruptedByARestartIsUncertainAndNeverAbandoned) {
    plant(plantedState());
    start();
    const HandoffRecord record = prepare(task(), "thread-b");
    run(io, engine->handoff(record.id, Phase::submitting, uuid(31)));
    // Starting again without planting makes the engine load what it stored itself. The submission
    // had no recorded outcome, so it comes back as `uncertain` rather than `submitting`.
    start();
    EXPECT_EQ(snapshot().handoffs.at(0).phase, Phase::uncertain);
    EXPECT_EQ(failureOf(engine->handoff(record.id, Phase::abandoned, std::nullopt)), staleTransition);
    EXPECT_EQ(failureOf(engine->prepareHandoff(task(), destination("thread-c"), uuid(1), true)),
              retainsOwnership);
}

TEST_F(HandoffTest, ManagedChatsAreKeptUpTo200AndAnEqualRecordStoresNothing) {
    RoutingSnapshot state = plantedState();
    // The list is optional and must exist before records are added. Planting 199 leaves room for
    // exactly one more, so the next new chat fills the limit of 200.
    state.managedChats.emplace();
    for (unsigned n = 0; n < 199; ++n)
        state.managedChats->push_back(chat(n));
    plant(state);
    start();
    EXPECT_EQ(failureOf(engine->recordManagedChat(chat(199))), "");
    EXPECT_EQ(revision(), 1);
    // Comparing the bytes also catches a rewrite that leaves the revision alone. Neither the
    // refused 201st chat nor the unchanged `chat(5)` may touch the journal.
    const std::string bytes = journalBytes();
    EXPECT_EQ(failureOf(engine->recordManagedChat(chat(200))),
              "unavailable: Managed chat limit reached; existing records are retained");
    EXPECT_EQ(failureOf(engine->recordManagedChat(chat(5))), "");
    EXPECT_EQ(journalBytes(), bytes);
    EXPECT_EQ(revision(), 1);

    ManagedChatRecord renamed = chat(5);
    renamed.name = "Renamed";
    EXPECT_EQ(failureOf(engine->recordManagedChat(renamed)), "")
        << "a replacement at the limit is no new record";
    const RoutingSnapshot after = stored();
    // This has to stop the test on failure, as the next line indexes the list. The renamed record
    // is still at position 5, so it was replaced in place.
    ASSERT_EQ(after.managedChats->size(), 200u);
    EXPECT_EQ(after.managedChats->at(5).name, "Renamed");
    EXPECT_EQ(run(io, engine->managedRecord(ConversationRef::fromKey("thread-5"), uuid(70))), renamed);
    EXPECT_EQ(run(io, engine->managedRecord(ConversationRef::fromKey("thread-5"), uuid(71))), std::nullopt);
}

TEST_F(HandoffTest, AutomaticManagementNeedsAnEnabledRecordOfTheTaskThatTheProjectOrTheUserManages) {
    WorkItem adopted = task(1);
    adopted.autoManaged = true;
    adopted.projectID = uuid(70);
    // The record is tied to the task by `taskID`: its thread is `thread-1`, while the task's
    // source is `thread-a`. An unset `explicitly` means the user made no choice, which leaves the
    // decision to the project.
    const auto record = [&](bool enabled, std::optional<bool> explicitly) {
        ManagedChatRecord managed = chat(1);
        managed.taskID = uuid(1);
        managed.enabled = enabled;
        managed.explicitlyManaged = explicitly;
        return managed;
    };
    const auto with = [&](std::function<void(WorkItem&)> change) {
        WorkItem item = adopted;
        change(item);
        return item;
    };
    // Management needs an enabled record, a project or user that manages the chat, and an
    // auto-managed task in a known project. From the disabled record on, the cases set both the
    // project's and the user's choice, so the one altered field decides the result.
    const struct {
        const char* name;
        bool projectManages;
        ManagedChatRecord record;
        WorkItem item;
        bool enabled;
    } cases[] = {
        {"the project manages its chats", true, record(true, std::nullopt), adopted, true},
        {"the user chose to manage the chat", false, record(true, true), adopted, true},
        {"neither chose", false, record(true, std::nullopt), adopted, false},
        {"the record is disabled", true, record(false, true), adopted, false},
        {"the task is not auto-managed", true, record(true, true),
         with([](WorkItem& i) { i.autoManaged.reset(); }), false},
        {"the task has no project", true, record(true, true), with([](WorkItem& i) { i.projectID.reset(); }),
         false},
        {"the task's project is gone", true, record(true, true),
         with([](WorkItem& i) { i.projectID = uuid(71); }), false},
        {"the record carries another task", true, record(true, true),
         with([](WorkItem& i) { i.id = uuid(2); }), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RoutingSnapshot state = plantedState();
        state.projects[0].autoManageChats = testCase.projectManages;
        state.managedChats = {{testCase.record}};
        plant(state);
        start();
        EXPECT_EQ(run(io, engine->autoManagementEnabled(testCase.item)), testCase.enabled);
    }
}

} // namespace
} // namespace corvane::handoffTests
