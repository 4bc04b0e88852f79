/*
 * Drives the account routing engine over a journal file and compares what its snapshot reports,
 * what its revision counts and what the file holds. The fixture tests plant a journal, start an
 * engine on it and then send it operations, reading failures back as text. A journal that cannot
 * be loaded, or a store that fails, leaves an issue in the snapshot; later storing operations are
 * refused with that same text behind "unavailable: ". Observations take another path and stay in
 * memory. The last test builds its own engines on a thread pool, because it needs two commands
 * that can overlap.
 */
#include "domain/agent/ScopedCodexThread.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

namespace corvane::accountRoutingEngineTests {
namespace {

using testing::cap;
using testing::run;
using testing::uuid;
namespace rc = routingCommand;

// One text covers both a wrong owner and a wrong version, so the issue alone does not tell which
// of the two was found.
constexpr std::string_view unsupportedJournal =
    "Account routing held: Unsupported account journal version or owner";
// Begins with "invalid", not the "unavailable" of a held engine: here the change itself is refused
// and the engine goes on working.
constexpr std::string_view invalidState =
    "invalid: Account or project identity/configuration is invalid or duplicated";

// Ids follow from n, so records with different n do not collide: n = 1 gives handoff uuid(501) for
// task uuid(601). Account uuid(1) is fixed, so a test that plants the record plants account(1)
// too. The checkpoint is filled in so that a test can see whether it was kept or blanked.
HandoffRecord handoff(unsigned n, HandoffPhase phase) {
    return HandoffRecord{
        .id = uuid(500 + n),
        .taskID = uuid(600 + n),
        .sourceThread = ConversationRef::fromKey("thread-a"),
        .destinationThread = ConversationRef::fromKey("thread-b"),
        .accountID = uuid(1),
        .checkpoint =
            WorkCheckpoint{"parser done", "tests", "none", "run tests", "abc123", {"src/parser.cpp"}},
        .date = Date{700000000},
        .phase = phase};
}

class AccountRoutingEngineTest : public testing::RoutingEngineFixture {};

// A missing journal is a normal first start and not a fault: no issue is set, and the file appears
// only with the first change.
TEST_F(AccountRoutingEngineTest, WithoutAJournalStartsEmptyAndWritableWritingNothing) {
    start();
    const RoutingSnapshot state = snapshot();
    EXPECT_TRUE(state.accounts.empty());
    EXPECT_FALSE(state.issue);
    EXPECT_EQ(state.configuration, RoutingConfiguration{});
    EXPECT_EQ(revision(), 0);
    EXPECT_FALSE(std::filesystem::exists(journalPath));

    // Writable: the first change is stored, already marked as migrated.
    EXPECT_EQ(failureOf(engine->command(rc::Configure{RoutingConfiguration{.observeOnly = false}})), "");
    EXPECT_EQ(revision(), 1);
    EXPECT_FALSE(stored().configuration.observeOnly);
    EXPECT_EQ(stored().accountPolicyVersion, 1);
}

// Two handoffs are planted to show that loading changes the submitting one to uncertain and leaves
// the started one alone.
TEST_F(AccountRoutingEngineTest, LoadingSettlesSubmissionsInFlightInTheFileAndForgetsObservations) {
    RoutingSnapshot planted;
    planted.accounts = {account(1)};
    planted.handoffs = {handoff(1, HandoffPhase::submitting), handoff(2, HandoffPhase::started)};
    // Put into the file directly, because the engine keeps observations in memory; loading has to
    // drop it both from its state and from the file.
    planted.observations = {
        AccountObservation{uuid(1), std::nullopt, testing::capability(true), Date{700000000}}};
    plant(planted);

    start();
    const RoutingSnapshot state = snapshot();
    ASSERT_EQ(state.handoffs.size(), 2u);
    EXPECT_EQ(state.handoffs[0].phase, HandoffPhase::uncertain);
    EXPECT_EQ(state.handoffs[1].phase, HandoffPhase::started);
    EXPECT_TRUE(state.observations.empty());
    EXPECT_FALSE(state.issue);
    // Already in the file, though nothing was counted as a change.
    EXPECT_EQ(stored().handoffs[0].phase, HandoffPhase::uncertain);
    EXPECT_TRUE(stored().observations.empty());
    EXPECT_EQ(revision(), 0);
}

// The planted journals hold an account that the engine must not adopt and must not lose, so the
// snapshot has to be empty while the file keeps its bytes.
TEST_F(AccountRoutingEngineTest, AJournalThatCannotBeLoadedHoldsRoutingAndIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::int64_t version;
        std::uint32_t owner;
        std::int64_t accountPolicyVersion;
        std::string issue;
    };
    const std::string unsupported(unsupportedJournal);
    // Each row departs from version 2, the expected owner and policy version 1 in one value, so
    // the issue can be traced to that value.
    const Case cases[] = {
        {"another owner", 2, testing::journalOwner + 1, 1, unsupported},
        {"version 3", 3, testing::journalOwner, 1, unsupported},
        {"a failed policy migration", 2, testing::journalOwner, 2,
         "Account routing held: Unsupported account-policy migration; new work is held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RoutingSnapshot planted;
        planted.accountPolicyVersion = c.accountPolicyVersion;
        planted.accounts = {account(1)};
        plant(planted, c.version, c.owner);
        // Raw bytes are compared, as a rewrite with the same meaning would already break the rule
        // that this file is left alone.
        const std::string before = journalBytes();

        start();
        const RoutingSnapshot state = snapshot();
        EXPECT_EQ(state.issue, c.issue);
        EXPECT_TRUE(state.accounts.empty());
        // The refusal repeats the issue after "unavailable: ", so what the snapshot shows and what
        // a caller is told agree.
        EXPECT_EQ(failureOf(engine->command(rc::Configure{})), "unavailable: " + c.issue);

        // Every storing operation is refused, so the empty state never replaces the good journal.
        EXPECT_EQ(failureOf(engine->discovered(account(2), std::nullopt, {})), "unavailable: " + c.issue);
        AccountContext cursor = account(3, "team:abc");
        cursor.product = AgentProduct::cursor;
        EXPECT_EQ(failureOf(engine->inventoryCursor(cursor, {}, {})), "unavailable: " + c.issue);
        // The reading and the identity both name acct-9, so a mismatch between them is not what
        // refuses the request.
        DefaultContextRequest request{.fresh = testing::reading(clock.now(), "acct-9", "plus"),
                                      .identity = testing::targetIdentity(AgentProvider::codex, "acct-9",
                                                                          base + "/codex", "/usr/bin/codex"),
                                      .owner = testing::journalOwner};
        EXPECT_EQ(failureOf(engine->migrateDefaultContext(request)), "unavailable: " + c.issue);
        EXPECT_EQ(journalBytes(), before);
        EXPECT_EQ(revision(), 0);
    }
}

// A store that fails holds the engine; when the file itself failed, the issue says what brings
// the engine back. Either fault happens whoever runs the test.
TEST_F(AccountRoutingEngineTest, AFailedStoreHoldsTheEngineWithTheStateBeforeIt) {
    // Ends in the system's own text for a write beyond the file size limit, and names the path, so
    // it has to be put together at run time.
    const auto fileTooLarge = [this] {
        return "The file couldn\u2019t be saved: Could not write \"" + journalPath.string() +
               "\": File too large.";
    };
    // The failure is what the command that meets the fault reports; the issue is what stays in the
    // snapshot and is quoted by later refusals. The two differ: the command starts with "invalid:
    // " or the bare write error, the issue with "Account storage needs reconciliation: ".
    const struct {
        const char* name;
        bool fileTooLarge; // else a folder stands in the journal's place
        std::string failure;
        std::string issue;
    } cases[] = {
        {"a folder in the journal's place", false, "invalid: Invalid account journal owner, type or size",
         "Account storage needs reconciliation: Invalid account journal owner, type or size"},
        {"a write the system refuses", true, fileTooLarge(),
         "Account storage needs reconciliation: " + fileTooLarge() +
             " Mend the file, then quit and start Corvane."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After the first case a folder stands at journalPath, where the next plant has to put a
        // file.
        std::filesystem::remove_all(journalPath);
        RoutingSnapshot planted;
        planted.accounts = {account(1)};
        plant(planted);
        start();
        const RoutingSnapshot before = snapshot();

        // An optional lets the limit start here and be lifted by reset right after the command,
        // before the checks run, while the folder case sets no limit at all.
        std::optional<testing::ScopedFileSizeLimit> noRoom;
        if (c.fileTooLarge) {
            noRoom.emplace(0);
        } else {
            // The file has to go first, since a directory cannot be created over an existing
            // regular file.
            std::filesystem::remove(journalPath);
            std::filesystem::create_directory(journalPath);
        }
        // Renaming an account makes a change that would show in the accounts compared below if the
        // engine kept it after the failed store.
        const std::string failure =
            failureOf(engine->command(rc::Connection{uuid(1), connectionSetting::Name{"Renamed"}}));
        noRoom.reset();
        EXPECT_EQ(failure, c.failure);

        const RoutingSnapshot held = snapshot();
        ASSERT_TRUE(held.issue);
        EXPECT_EQ(*held.issue, c.issue);
        // The change reaches the engine's state only if it was stored: the old name is still there
        // and the revision has not moved.
        EXPECT_EQ(held.accounts, before.accounts);
        EXPECT_EQ(revision(), 0);
        EXPECT_EQ(failureOf(engine->command(rc::Configure{})), "unavailable: " + *held.issue);
        EXPECT_EQ(failureOf(engine->discovered(account(2), std::nullopt, {})), "unavailable: " + *held.issue);
    }
}

// The operations are given input that fits the planted project, account and handoff, so that the
// hold and not a bad argument is what refuses most of them.
TEST_F(AccountRoutingEngineTest, WhileHeldNoWorkOperationStoresAndTheJournalStaysAsItWas) {
    const std::string workspace = base + "/project";
    RoutingSnapshot planted;
    planted.accounts = {account(1)};
    planted.projects = {ProjectRoutingPolicy{.id = uuid(70), .name = "Parser", .workspace = workspace}};
    planted.handoffs = {handoff(1, HandoffPhase::prepared)};
    plant(planted);
    start();
    CodexThreadState thread;
    thread.id = ConversationRef::fromKey(ScopedCodexThread::make(uuid(1), uuid(42)).key());
    thread.identity =
        testing::targetIdentity(AgentProvider::codex, "acct-1", account(1).dataRoot, "/usr/bin/codex");
    // Has to run before the engine is held: its message and nonce are needed for the answer built
    // below. It is also the one change that gets stored, which is why the revision ends at 1 and
    // not 0.
    const NativeTransportQualification test =
        run(io, engine->prepareQualification(
                    uuid(1), CodexWorkState{thread, std::nullopt, CodexWorkState::Phase::idle}, "desktop-1"));

    // A folder in the journal's place fails a store and holds the engine; then the journal is put
    // back as it was.
    const std::string bytes = journalBytes();
    // The bytes were read before this point, so the file can be restored exactly. Restoring it
    // does not release the engine: the issue is still there afterwards, and a running engine stays
    // held although its journal is good again.
    std::filesystem::remove(journalPath);
    std::filesystem::create_directory(journalPath);
    EXPECT_NE(failureOf(engine->command(rc::Configure{})), "");
    std::filesystem::remove(journalPath);
    std::ofstream(journalPath) << bytes;
    const std::string held = "unavailable: " + snapshot().issue.value();

    WorkItem task = samples::item(1, "thread-a");
    task.routing = TaskRouting{.projectID = uuid(70), .preferredProduct = std::nullopt};
    WorkTarget destination;
    destination.thread = ConversationRef::fromKey("thread-b");
    destination.codexHome = account(1).dataRoot;
    destination.owner = testing::journalOwner;
    destination.workspace = workspace;
    // Echoes the prepared message in the latest turn, and the state below carries its nonce, so
    // observeQualification gets a fitting answer and is still refused.
    thread.messages = {CodexObservedMessage{"turn-1", test.message(), clock.now()}};
    thread.latestTurn = "turn-1";
    const CodexWorkState answered{thread, std::nullopt, CodexWorkState::Phase::completed, test.nonce()};
    ManagedChatRecord chat{.id = "chat",
                           .projectID = uuid(70),
                           .accountID = uuid(1),
                           .thread = ConversationRef::fromKey("thread-c"),
                           .name = "Chat",
                           .observedAt = clock.now()};

    EXPECT_EQ(failureOf(engine->prepareHandoff(task, destination, uuid(1), true)), held);
    EXPECT_EQ(failureOf(engine->handoff(uuid(501), HandoffPhase::submitting, std::nullopt)), held);
    EXPECT_EQ(failureOf(engine->record(RoutingMetricEvent::Kind::validated, uuid(1))), held);
    EXPECT_EQ(failureOf(engine->recordManagedChat(chat)), held);
    EXPECT_EQ(failureOf(engine->recordCLIQualification(uuid(1), "cli-1", account(1).binding())), held);
    EXPECT_EQ(failureOf(engine->observeQualification(test.id, answered, "desktop-1")), held);
    // Refused by the operation's own check and not with the held text, because the state passed in
    // is completed and not idle.
    EXPECT_EQ(failureOf(engine->prepareQualification(uuid(1), answered, "desktop-1")),
              "invalid: Choose an idle discovered chat in this account context");
    // Project uuid(70) and account uuid(1) were both planted, yet choose and admission answer as
    // if they could not be found. While the engine is held, these two texts therefore do not prove
    // that a record is missing; the snapshot's issue gives the real cause.
    EXPECT_EQ(failureOf(engine->choose(task, {})), "unavailable: Choose a routing project for this task");
    EXPECT_EQ(failureOf(engine->admission(uuid(1), testing::reading(clock.now(), "acct-1"))),
              "unavailable: Account identity is unresolved or disabled");
    EXPECT_EQ(journalBytes(), bytes);
    EXPECT_EQ(revision(), 1);
}

// Storing and observing are separate: observing neither writes the file nor moves the revision, so
// it still works when storing is refused.
TEST_F(AccountRoutingEngineTest, ObservationsStayInMemoryAndWorkWhileHeld) {
    RoutingSnapshot planted;
    planted.accounts = {account(1)};
    plant(planted);
    start();
    const std::string bytes = journalBytes();
    const WorkAllowance allowance = testing::reading(clock.now(), "acct-1");

    run(io, engine->observe(uuid(1), allowance, testing::capability(true)));
    // A second observation of the same account replaces the first, and the one for uuid(9), which
    // is not a stored account, is dropped. Three calls therefore leave one entry.
    run(io, engine->observe(uuid(1), allowance, testing::capability(false, "Not qualified")));
    run(io, engine->observe(uuid(9), allowance, {}));
    const RoutingSnapshot state = snapshot();
    ASSERT_EQ(state.observations.size(), 1u);
    EXPECT_EQ(state.observations[0].capability.reason, "Not qualified");
    EXPECT_EQ(state.observations[0].observedAt, clock.now());
    EXPECT_EQ(journalBytes(), bytes);
    EXPECT_EQ(revision(), 0);

    std::filesystem::remove(journalPath);
    std::filesystem::create_directory(journalPath);
    EXPECT_NE(failureOf(engine->command(rc::Configure{})), "");
    // Without moving the clock, the new observation would carry the same date as the earlier one
    // and the check below could not tell them apart.
    clock.advance(5);
    run(io, engine->observe(uuid(1), allowance, {}));
    EXPECT_EQ(snapshot().observations.at(0).observedAt, clock.now());
}

// A refused change must leave no trace: no issue, no account in memory and no file. A failed store
// is different, as it holds the engine.
TEST_F(AccountRoutingEngineTest, AChangeTheJournalWouldRefuseIsRefusedAloneAndTheEngineStaysWritable) {
    start();
    // The second argument is the native account id, here 1025 characters long; the same account
    // with its usual id is accepted below.
    AccountContext oversized = account(1, std::string(1025, 'n'));
    EXPECT_EQ(failureOf(engine->discovered(oversized, std::nullopt, {})), invalidState);
    EXPECT_FALSE(snapshot().issue);
    EXPECT_TRUE(snapshot().accounts.empty());
    EXPECT_FALSE(std::filesystem::exists(journalPath));

    EXPECT_EQ(failureOf(engine->discovered(account(1), std::nullopt, {})), "");
    EXPECT_EQ(revision(), 1);
    EXPECT_EQ(stored().accounts.size(), 1u);
}

// The planted lists are one longer than the display keeps, so exactly the oldest record must go:
// 101 events become 100 and 31 decisions become 30.
TEST_F(AccountRoutingEngineTest, TheDisplaySnapshotKeepsTheNewestRecordsAndLeavesOutTaskTexts) {
    RoutingSnapshot planted;
    planted.accounts = {account(1)};
    // The event list is optional and has to exist before records can be added to it.
    planted.events.emplace();
    for (unsigned n = 0; n < 101; ++n)
        planted.events->push_back(RoutingMetricEvent{uuid(1000 + n), uuid(2000 + n), Date{700000000.0 + n},
                                                     RoutingMetricEvent::Kind::manualIntervention});
    for (unsigned n = 0; n < 31; ++n)
        planted.decisions.push_back(RouteDecision{
            .id = uuid(3000 + n), .taskID = uuid(4000), .date = Date{700000000}, .reason = "Chosen"});
    planted.handoffs = {handoff(1, HandoffPhase::started)};
    planted.managedChats = {{ManagedChatRecord{.id = "chat",
                                               .projectID = uuid(70),
                                               .accountID = uuid(1),
                                               .thread = ConversationRef::fromKey("thread-a"),
                                               .name = "Parser",
                                               .goal = "Rewrite the parser",
                                               .observedAt = Date{700000000}}}};
    plant(planted);
    start();

    const RoutingSnapshot display = snapshot();
    ASSERT_TRUE(display.events);
    ASSERT_EQ(display.events->size(), 100u);
    // uuid(1000) was the oldest event, so the list now starts with uuid(1001).
    EXPECT_EQ(display.events->front().id, uuid(1001));
    ASSERT_TRUE(display.evaluation);
    // Counts 101 and not 100: the evaluation is worked out from the full list, before the display
    // copy is cut.
    EXPECT_EQ(display.evaluation->manualInterventions, 101);
    ASSERT_EQ(display.decisions.size(), 30u);
    EXPECT_EQ(display.decisions.front().id, uuid(3001));
    EXPECT_EQ(display.decisions.back().id, uuid(3030));
    EXPECT_EQ(display.handoffs.at(0).checkpoint, WorkCheckpoint{});
    EXPECT_FALSE(display.managedChats.value().at(0).goal);
    EXPECT_EQ(display.qualifications, std::vector<NativeTransportQualification>{});
    EXPECT_EQ(display.resetSamples, std::vector<AllowanceResetSample>{});
    ASSERT_TRUE(display.accountSummaries);
    EXPECT_EQ(display.accountSummaries->size(), 1u);

    // Only the copy is reduced: the engine still holds and stores everything.
    run(io, engine->command(rc::Configure{}));
    // The Configure command was sent to make the engine write its state, so these counts show what
    // it holds in memory and not just what was planted.
    EXPECT_EQ(stored().events->size(), 101u);
    EXPECT_EQ(stored().decisions.size(), 31u);
    EXPECT_EQ(stored().handoffs.at(0).checkpoint.completed, "parser done");
    EXPECT_EQ(stored().managedChats->at(0).goal, "Rewrite the parser");
    // The evaluation and the account summaries are worked out for the display copy and are not
    // written to the journal.
    EXPECT_FALSE(stored().evaluation);
    EXPECT_FALSE(stored().accountSummaries);
}

// Both edits carry the budget their sender saw, with a cap of 80. Whichever runs first finds 80
// stored and replaces it by 60 or 70; the other then finds a budget that differs from the one it
// saw and is refused, so no edit silently overwrites another.
TEST(AccountRoutingEngineConcurrency, OfTwoBudgetEditsFromTheSameViewExactlyOneIsApplied) {
    testing::TemporaryDirectory folder;
    const std::string base = platform::canonicalPath(folder.path().string());
    AccountContext context{.id = uuid(1),
                           .name = "Work",
                           .product = AgentProduct::codex,
                           .scope = AccountScope::personal,
                           .scopeVerified = true,
                           .nativeAccountID = "acct-1",
                           .billingScope = "acct-1:personal",
                           .dataRoot = base + "/codex",
                           .executable = "/usr/bin/codex",
                           .owner = testing::journalOwner};
    const AccountBudget seen{true, {cap(80)}};
    context.budget = seen;
    // Policy version 1 is what the engine itself stores, so the journal counts as migrated when it
    // is loaded.
    RoutingSnapshot planted{.accountPolicyVersion = 1, .accounts = {context}};
    const RoutingJournal journal(folder / "account-routing-v1.json", testing::journalOwner);
    journal.save(planted);

    const testing::ManualClock clock{Date{700000000}};
    testing::SequentialIdSource idSource{testing::firstDrawnId};
    // More than one thread is needed for the two commands to overlap; on a single thread the race
    // could not show.
    boost::asio::thread_pool pool(4);
    // Which edit wins depends on scheduling, so the race is repeated and the checks do not name a
    // winner.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Each round starts from the same stored budget.
        journal.save(planted);
        // A new engine in each round loads the restored journal and starts counting its revision
        // again at 0. Both futures are waited for before the round ends, so the engine outlives
        // its commands.
        AccountRoutingEngine engine(pool.get_executor(), journal, std::nullopt,
                                    testing::borrowedFacilities(clock, idSource));
        auto first = testing::launch(
            pool.get_executor(), engine.command(rc::Budget{uuid(1), AccountBudget{true, {cap(60)}}, seen}));
        auto second = testing::launch(
            pool.get_executor(), engine.command(rc::Budget{uuid(1), AccountBudget{true, {cap(70)}}, seen}));
        int applied = 0;
        for (std::future<void>* outcome : {&first, &second}) {
            try {
                // Rethrows what the command threw. Only a Refusal is caught, and its text must be
                // the conflict message; another exception type would leave the loop and fail the
                // test.
                outcome->get();
                ++applied;
            } catch (const Refusal& failure) {
                EXPECT_STREQ(failure.what(),
                             "The allowance policy changed elsewhere. Review the saved value and retry.");
            }
        }
        EXPECT_EQ(applied, 1);
        // The refused edit does not count as a change, so two commands add one to the revision.
        EXPECT_EQ(testing::blockOn(pool.get_executor(), engine.revision()), 1);
    }
    pool.join();
}

} // namespace
} // namespace corvane::accountRoutingEngineTests
