/*
 * Checks three decisions of the routing engine: whether an account's fresh allowance admits work,
 * which thread a task is routed to, and whether a task's data may go to a destination account. The
 * builders in the fixture class give accounts, tasks and candidates that pass as they stand, and
 * table cases then alter a detail and compare the refusal text or the chosen thread. Admission
 * leaves its evidence in memory, while choosing a route stores a decision unless it repeats the
 * task's latest one. The journal is planted before the engine starts, since planted state is read
 * on start.
 */
#include "domain/routing/AccountAdmissionFailure.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>

namespace corvane::admissionAndRouteTests {
namespace {

using testing::cap;
using testing::run;
using testing::uuid;

// The builders fit together: accounts are uuid(n) with native id acct-1 unless told otherwise, and
// the project is uuid(70) in one workspace. Two accounts built with the default id are therefore
// two contexts of the same native account, which several cases depend on.
class AdmissionAndRouteTest : public testing::RoutingEngineFixture {
public:
    // Can use base because the fixture it inherits from is constructed before this member.
    const std::string workspace = base + "/project";

    // The account's usage service reporting `used` percent of its five-hour window now, resetting
    // in `resetSeconds`.
    WorkAllowance fresh(double used = 10, double resetSeconds = 3600, std::string native = "acct-1") const {
        WorkAllowance allowance = testing::reading(clock.now(), std::move(native));
        allowance.subscription = true;
        // The reset is set relative to the clock, so it stays ahead of now however far a test has
        // advanced the time. The 300 is the five-hour window in minutes, shown as "5-hour" in the
        // ceiling message.
        allowance.windows = {WorkAllowanceWindow{"primary", used, clock.now().advanced(resetSeconds), 300}};
        return allowance;
    }

    // The stamp is taken at the time of the call, so an account built before the clock is advanced
    // grows older with it. Admission refuses one that is 61 s old.
    AccountContext verified(unsigned n, std::string native = "acct-1") const {
        AccountContext context = account(n, std::move(native));
        context.identityVerifiedAt = clock.now();
        return context;
    }

    // The list matters when data is shared between accounts; with the default empty list, choose
    // still accepts a task whose data belongs to a personal account.
    ProjectRoutingPolicy project(std::vector<Uuid> authorized = {}) const {
        return ProjectRoutingPolicy{.id = uuid(70),
                                    .name = "Parser",
                                    .workspace = workspace,
                                    .authorizedAccountIDs = std::move(authorized)};
    }

    // choose finds the project through the routing, so a task without it is refused before
    // candidates matter. The task's own projectID is not set here.
    WorkItem routedTask(unsigned n, std::string thread = "thread-a") const {
        WorkItem task = samples::item(n, std::move(thread));
        task.routing = TaskRouting{.projectID = uuid(70), .preferredProduct = std::nullopt};
        return task;
    }

    // Data folder and workspace are copied from the account and the project, so the chat belongs
    // to both.
    WorkTarget target(const AccountContext& context, std::string thread) const {
        WorkTarget chat;
        chat.thread = ConversationRef::fromKey(thread);
        chat.codexHome = context.dataRoot;
        chat.owner = testing::journalOwner;
        chat.workspace = workspace;
        return chat;
    }

    // With 10 % used and a working capability, two candidates for one account differ only in
    // thread and reset time, so a choice between them turns on the reset.
    RoutingCandidate candidate(const AccountContext& context, std::string thread,
                               double resetSeconds = 3600) const {
        return RoutingCandidate{.account = context,
                                .target = target(context, std::move(thread)),
                                .allowance = fresh(10, resetSeconds),
                                .capability = testing::capability(true)};
    }

    // "capacity: <reason>" or "refused: <reason>" for an AccountAdmissionFailure, else as failureOf.
    std::string admissionOf(const Uuid& accountID, const WorkAllowance& allowance) {
        // The handler for AccountAdmissionFailure stands first, so its kind is not lost to the
        // general Refusal form. An admitted account gives an empty string.
        try {
            run(io, engine->admission(accountID, allowance));
            return "";
        } catch (const AccountAdmissionFailure& failure) {
            return (failure.kind() == AccountAdmissionFailure::Kind::capacity ? "capacity: " : "refused: ") +
                   std::string(failure.what());
        } catch (const Refusal&) {
            // Asks a second time to get the text in failureOf's form, which relies on a refused
            // admission being refused again for the same reason.
            return failureOf(engine->admission(accountID, allowance));
        }
    }
};

// Identity is looked at first, then agreement between contexts of the same account, then billing,
// caps and windows. A case that fails an early check therefore shows that check's text whatever
// the allowance says.
TEST_F(AdmissionAndRouteTest, AdmissionChecksIdentityPolicyAndAllowanceInOrder) {
    // Each change edits a snapshot holding one verified account. For an AccountAdmissionFailure,
    // text and kind are settled separately: with billing not confirmed the text is the same at 10
    // % and at 85 % used, but the kind goes from refused to capacity, because 85 lies above the
    // cap of 80.
    const struct {
        const char* name;
        std::function<void(RoutingSnapshot&)> change;
        double used;
        std::string outcome;
    } cases[] = {
        {"a fresh verification", [](RoutingSnapshot&) {}, 10, ""},
        {"verified 61 s ago",
         [&](RoutingSnapshot& s) { s.accounts[0].identityVerifiedAt = clock.now().advanced(-61); }, 10,
         "unavailable: Account identity needs verification"},
        {"verified 0.5 s ahead",
         [&](RoutingSnapshot& s) { s.accounts[0].identityVerifiedAt = clock.now().advanced(0.5); }, 10, ""},
        {"verified 2 s ahead",
         [&](RoutingSnapshot& s) { s.accounts[0].identityVerifiedAt = clock.now().advanced(2); }, 10,
         "unavailable: Account identity needs verification"},
        {"never verified", [](RoutingSnapshot& s) { s.accounts[0].identityVerifiedAt.reset(); }, 10,
         "unavailable: Account identity needs verification"},
        {"an account issue", [](RoutingSnapshot& s) { s.accounts[0].issue = "Signed out"; }, 10,
         "unavailable: Account identity needs verification"},
        {"unclassified", [](RoutingSnapshot& s) { s.accounts[0].scope = AccountScope::unclassified; }, 10,
         "unavailable: Account identity needs verification"},
        {"disabled", [](RoutingSnapshot& s) { s.accounts[0].enabled = false; }, 10,
         "unavailable: Account identity is unresolved or disabled"},
        {"unknown", [](RoutingSnapshot& s) { s.accounts[0].id = uuid(99); }, 10,
         "unavailable: Account identity is unresolved or disabled"},
        {"a sibling context with another budget",
         [&](RoutingSnapshot& s) {
             // Has the same native id, acct-1, as the first account, so both contexts share one
             // allowance. Their budgets must agree, and 70 against 80 does not.
             s.accounts.push_back(verified(2));
             s.accounts[1].budget = AccountBudget{true, {cap(70)}};
         },
         10, "unavailable: Account allowance policies disagree; review the saved account policy"},
        {"a window used up with no cap", [](RoutingSnapshot& s) { s.accounts[0].budget.caps.clear(); }, 100,
         "capacity: Configure this account's allowance ceilings"},
        {"85 % under a matching 80 % cap", [](RoutingSnapshot&) {}, 85,
         "capacity: Account ceiling reached: 5-hour \u00B7 primary"},
        {"billing not confirmed",
         [](RoutingSnapshot& s) { s.accounts[0].budget.includedOnlyConfirmed = false; }, 10,
         "refused: Confirm included-only billing for this account"},
        {"billing not confirmed, window at 85 % under the cap",
         [](RoutingSnapshot& s) { s.accounts[0].budget.includedOnlyConfirmed = false; }, 85,
         "capacity: Confirm included-only billing for this account"},
    };
    // Planting and starting again in each round keeps one case's account state from reaching the
    // next.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RoutingSnapshot planted{.accounts = {verified(1)}};
        testCase.change(planted);
        plant(planted);
        start();
        EXPECT_EQ(admissionOf(uuid(1), fresh(testCase.used)), testCase.outcome);
    }

    // Evidence older than a minute refuses without any window at capacity.
    plant(RoutingSnapshot{.accounts = {verified(1)}});
    start();
    // Only the time of observation is old, by 120 s; the 10 % used and the reset an hour ahead
    // would pass.
    WorkAllowance stale = fresh();
    stale.observedAt = clock.now().advanced(-120);
    EXPECT_EQ(admissionOf(uuid(1), stale),
              "refused: Allowance is stale, unknown, or not included for this model");
}

// Account 2 is observed before it is admitted and account 1 is not, which shows both ways an
// observation gets its capability.
TEST_F(AdmissionAndRouteTest, AnAdmittedAccountKeepsTheFreshAllowanceInMemoryOnly) {
    plant(RoutingSnapshot{.accounts = {verified(1), verified(2, "acct-2")}});
    start();
    const std::string bytes = journalBytes();
    // Carries no allowance, so the admission below has to add one to this entry without touching
    // its capability.
    run(io, engine->observe(uuid(2), std::nullopt, testing::capability(true)));

    ASSERT_EQ(admissionOf(uuid(1), fresh()), "");
    ASSERT_EQ(admissionOf(uuid(2), fresh(10, 3600, "acct-2")), "");
    const RoutingSnapshot state = snapshot();
    ASSERT_EQ(state.observations.size(), 2u);
    // The order of the two entries is not part of the rule, so they are told apart by account id.
    // The size was asserted before, which makes index 1 valid.
    const AccountObservation& first =
        state.observations[1].accountID == uuid(1) ? state.observations[1] : state.observations[0];
    const AccountObservation& second =
        state.observations[1].accountID == uuid(1) ? state.observations[0] : state.observations[1];
    EXPECT_EQ(first.allowance, fresh());
    // Being admitted does not prove that the connection works: an account with no earlier
    // observation starts as not capable.
    EXPECT_EQ(first.capability, testing::capability(false, "Verify the execution connection"));
    EXPECT_EQ(first.observedAt, clock.now());
    EXPECT_EQ(second.capability, testing::capability(true)) << "an earlier observation keeps its capability";
    EXPECT_EQ(revision(), 0);
    EXPECT_EQ(journalBytes(), bytes);
}

// A repeat is judged per task. Task 2 decides in between, so the newest stored decision is not
// task 1's, and comparing with the end of the list would store task 1's answer again.
TEST_F(AdmissionAndRouteTest, ARepeatedDecisionIsComparedWithTheTasksOwnLatestAndNotStored) {
    plant(RoutingSnapshot{.accounts = {verified(1)}, .projects = {project()}});
    start();
    const std::vector<RoutingCandidate> candidates = {candidate(verified(1), "thread-a")};

    const RouteDecision first = run(io, engine->choose(routedTask(1), candidates));
    EXPECT_EQ(first.thread, ConversationRef::fromKey("thread-a"));
    EXPECT_EQ(run(io, engine->choose(routedTask(2), candidates)).taskID, uuid(2));
    EXPECT_EQ(revision(), 2);

    // One second gives the repeat a different date, showing that date and id do not count when
    // decisions are compared.
    clock.advance(1);
    const RouteDecision repeated = run(io, engine->choose(routedTask(1), candidates));
    // The caller gets a new id and date although nothing is stored, so the returned id cannot be
    // looked up in the journal.
    EXPECT_NE(repeated.id, first.id);
    EXPECT_EQ(repeated.date, clock.now());
    EXPECT_EQ(repeated.reason, first.reason);
    EXPECT_EQ(revision(), 2);
    ASSERT_EQ(stored().decisions.size(), 2u);
    EXPECT_EQ(stored().decisions[0], first);

    // A change of the waiting reasons is a new decision.
    std::vector<RoutingCandidate> more = candidates;
    // The added candidate cannot be chosen, but its reason enters the waiting map. That difference
    // is enough for a new stored decision, which takes the revision from 2 to 3.
    more.push_back(candidate(verified(1), "thread-b"));
    more.back().capability = testing::capability(false, "Qualify the chat");
    EXPECT_EQ(run(io, engine->choose(routedTask(1), more)).waiting,
              (std::map<std::string, std::string>{{"thread-b", "Qualify the chat"}}));
    EXPECT_EQ(revision(), 3);
}

// Starts at the limit: the 501st decision pushes out uuid(1000), leaving uuid(1001) at the front
// and the new one at the back.
TEST_F(AdmissionAndRouteTest, TheDecisionListKeepsTheNewest500) {
    RoutingSnapshot planted{.accounts = {verified(1)}, .projects = {project()}};
    for (unsigned n = 0; n < 500; ++n)
        planted.decisions.push_back(RouteDecision{
            .id = uuid(1000 + n), .taskID = uuid(5000 + n), .date = Date{700000000}, .reason = "Old"});
    plant(planted);
    start();
    // Even with no candidates, choose returns and stores a decision. The planted ones belong to
    // other tasks, so it does not count as a repeat.
    const RouteDecision decision = run(io, engine->choose(routedTask(1), {}));
    const RoutingSnapshot state = stored();
    ASSERT_EQ(state.decisions.size(), 500u);
    EXPECT_EQ(state.decisions.front().id, uuid(1001));
    EXPECT_EQ(state.decisions.back(), decision);
}

TEST_F(AdmissionAndRouteTest, TheLongestStartedHandoffIsTheCostOfMovingEarly) {
    // A task that ran on thread-a, whose allowance resets in an hour, may move to thread-b,
    // resetting in ten minutes, only while twice the handoff cost stays below the time gained.
    const auto started = [](unsigned n, double seconds, HandoffPhase phase = HandoffPhase::started) {
        // The duration is startedAt minus date, so the second argument is the handoff's length.
        // Task and threads are not those of the task being routed, which shows that the cost is
        // learned from other tasks' handoffs.
        return HandoffRecord{.id = uuid(300 + n),
                             .taskID = uuid(400 + n),
                             .sourceThread = ConversationRef::fromKey("thread-c"),
                             .destinationThread = ConversationRef::fromKey("thread-d"),
                             .accountID = uuid(1),
                             .checkpoint = {},
                             .date = Date{700000000},
                             .phase = phase,
                             .startedAt = Date{700000000 + seconds}};
    };
    // Moving gains 3600 - 600 = 3000 s. A 10 s handoff costs twice 10, 20 s, so the task moves;
    // with a 2000 s one the longest counts, 4000 s is more than 3000 and it stays. The accepted
    // handoff is left out, so 10 s decides again. A length of -50 s is no usable cost and, like an
    // empty list, keeps the task on thread-a.
    const struct {
        const char* name;
        std::vector<HandoffRecord> handoffs;
        std::string thread;
    } cases[] = {
        {"no handoff cost known", {}, "thread-a"},
        {"a 10 s handoff", {started(1, 10)}, "thread-b"},
        {"10 s and 2000 s handoffs", {started(1, 10), started(2, 2000)}, "thread-a"},
        {"only a 2000 s handoff not started",
         {started(1, 10), started(2, 2000, HandoffPhase::accepted)},
         "thread-b"},
        {"a handoff with no positive duration", {started(1, -50)}, "thread-a"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        plant(RoutingSnapshot{
            .accounts = {verified(1)}, .projects = {project()}, .handoffs = testCase.handoffs});
        start();
        WorkItem task = routedTask(1, "thread-a");
        // The run marks the task as already worked on, and such a task must name its data accounts
        // or choose refuses it as legacy context.
        task.runs = {WorkRun{.id = uuid(80), .delivery = samples::action("thread-a")}};
        task.dataAccountIDs = {{uuid(1)}};
        task.checkpoint = WorkCheckpoint{"half", "rest", "none", "go on", "abc", {}};
        const std::vector<RoutingCandidate> candidates = {candidate(verified(1), "thread-a", 3600),
                                                          candidate(verified(1), "thread-b", 600)};
        EXPECT_EQ(run(io, engine->choose(task, candidates)).thread,
                  ConversationRef::fromKey(testCase.thread));
    }
}

// Covers the checks on the task itself. No candidates are passed, so none of the refusals can come
// from a candidate.
TEST_F(AdmissionAndRouteTest, ChoiceRefusesTasksWithoutProjectOrPermittedHistory) {
    AccountContext organisation = verified(2, "acct-2");
    organisation.scope = AccountScope::organization;
    organisation.organizationID = "org-1";
    // Takes an optional so that a missing list and an empty one can both be tried; for a task that
    // has run, both are refused alike.
    const auto withRuns = [&](WorkItem task, std::optional<std::vector<Uuid>> data) {
        task.runs = {WorkRun{.id = uuid(80), .delivery = samples::action(task.thread.key())}};
        task.dataAccountIDs = std::move(data);
        return task;
    };
    // Leaves the runs empty, so the legacy check does not apply and the accounts named in the list
    // decide.
    const auto withData = [&](WorkItem task, std::vector<Uuid> data) {
        task.dataAccountIDs = std::move(data);
        return task;
    };
    // Routed to uuid(71), which is not planted, and refused with the same text as a task with no
    // routing at all.
    WorkItem otherProject = routedTask(1);
    otherProject.routing->projectID = uuid(71);
    const struct {
        const char* name;
        WorkItem task;
        std::string failure;
    } cases[] = {
        {"no routing", samples::item(1, "thread-a"), "unavailable: Choose a routing project for this task"},
        {"an unknown project", otherProject, "unavailable: Choose a routing project for this task"},
        {"ran without data accounts", withRuns(routedTask(1), std::nullopt),
         "unavailable: Legacy task context needs account reconciliation before handoff"},
        {"ran with an empty list", withRuns(routedTask(1), std::vector<Uuid>{}),
         "unavailable: Legacy task context needs account reconciliation before handoff"},
        {"an unknown data account", withData(routedTask(1), {uuid(9)}),
         "unavailable: Project rule excludes this task's source history or artifacts"},
        {"an organisation's data in a personal project", withData(routedTask(1), {uuid(1), uuid(2)}),
         "unavailable: Project rule excludes this task's source history or artifacts"},
        {"never ran, personal data", withData(routedTask(1), {uuid(1)}), ""},
    };
    // One engine serves the whole table, as refused choices leave its accounts and project
    // unchanged.
    plant(RoutingSnapshot{.accounts = {verified(1), organisation}, .projects = {project()}});
    start();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureOf(engine->choose(testCase.task, {})), testCase.failure);
    }
}

// Accounts 1 to 4 all carry native id acct-1. Only 1 and 2 count as the same account; the
// organisation scope of 3 and the other product of 4 set them apart, so an equal native id alone
// does not let data move.
TEST_F(AdmissionAndRouteTest, DataMovesBetweenAccountsOnlyUnderAProjectRule) {
    // Account 2 is another local context (its own data folder) of account 1's native account.
    AccountContext organisation = verified(3, "acct-1");
    organisation.scope = AccountScope::organization;
    organisation.organizationID = "org-1";
    AccountContext cursor = verified(4, "acct-1");
    cursor.product = AgentProduct::cursor;
    plant(RoutingSnapshot{.accounts = {verified(1), verified(2), organisation, cursor},
                          .projects = {project({uuid(1), uuid(2)})}});
    start();
    // Sets the task's own projectID and no routing, so the table tests the direct link to a
    // project.
    const auto task = [&](std::vector<Uuid> data, std::optional<Uuid> projectID = std::nullopt) {
        WorkItem item = samples::item(1, "thread-a");
        item.dataAccountIDs = std::move(data);
        item.projectID = projectID;
        return item;
    };
    // Which text appears tells which rule was applied: this one when the task names no project,
    // the next when it names one that does not cover both sides or does not exist.
    const std::string crossAccount = "unavailable: Cross-account context requires an explicit project rule";
    const std::string excluded = "unavailable: Project sharing rule excludes task context or destination";
    // The project shares accounts 1 and 2. Data and destination must both be on that list: from 1
    // to 3 fails on the destination, from 3 to 1 on the data. With no project, an account no
    // longer stored cannot be matched to the destination and is refused, while an empty data list
    // has nothing to move and passes.
    const struct {
        const char* name;
        WorkItem task;
        Uuid destination;
        std::string failure;
    } cases[] = {
        {"no destination", task({uuid(1)}), uuid(9), "unavailable: Destination account is unresolved"},
        {"another context of the same native account", task({uuid(2)}), uuid(1), ""},
        {"no data accounts", task({}), uuid(1), ""},
        {"another organisation", task({uuid(3)}), uuid(1), crossAccount},
        {"another product's vendor", task({uuid(4)}), uuid(1), crossAccount},
        {"a data account no longer stored", task({uuid(9)}), uuid(1), crossAccount},
        {"a project sharing both", task({uuid(2)}, uuid(70)), uuid(1), ""},
        {"a project not sharing the destination", task({uuid(1)}, uuid(70)), uuid(3), excluded},
        {"a project not sharing the data", task({uuid(3)}, uuid(70)), uuid(1), excluded},
        {"an unknown project", task({uuid(1)}, uuid(71)), uuid(1), excluded},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(failureOf(engine->validateDataAccess(testCase.task, testCase.destination)),
                  testCase.failure);
    }
    // The routing's project stands in for a missing project id.
    WorkItem routed = task({uuid(3)});
    // Without the routing, this task would be refused with the cross-account text; getting the
    // sharing-rule text instead shows that project uuid(70) was consulted.
    routed.routing = TaskRouting{.projectID = uuid(70), .preferredProduct = std::nullopt};
    EXPECT_EQ(failureOf(engine->validateDataAccess(routed, uuid(1))), excluded);
}

} // namespace
} // namespace corvane::admissionAndRouteTests
