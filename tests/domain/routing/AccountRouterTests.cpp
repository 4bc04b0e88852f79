/*
 * Checks how a task is matched with an account and a target: which candidates are refused and why,
 * how the eligible ones are ranked, and when a task stays on the conversation it already has. The
 * helpers candidate, project and task build a setup that is eligible as it stands, so a test
 * states just what it changes. The choose helper fixes the time and the id source, and the
 * decision it returns carries the account, the thread, the reason and the refusals by thread.
 * Ranking is also tested directly through precedes, apart from eligibility.
 */
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/routing/AccountRouter.hpp"
#include "domain/work/WorkItem.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <vector>

namespace corvane::accountRouterTests {
namespace {

using samples::allowance;
using samples::now;
using samples::uuid;
using samples::window;

const std::string workspace = "/srv/app";
const std::string personalFirst = "Personal first \u00B7 Preferred tool, then fallback";
const std::string keep = "Keep eligible current target";

// An eligible candidate: account `id` with target `thread`, resetting `resetIn` seconds from now.
RoutingCandidate candidate(unsigned id, std::string thread, double resetIn = 3600) {
    WorkTarget target;
    // A thread made from a plain key counts as the desktop surface, unless the target's identity
    // or a native session reference says otherwise.
    target.thread = ConversationRef::fromKey(thread);
    target.workspace = workspace;
    // The window's 10 stays well under the ceiling that 80 reaches in the BudgetLast case, so the
    // allowance does not stand in the way unless a test replaces it.
    return RoutingCandidate{.account = samples::account(id),
                            .target = std::move(target),
                            .allowance = allowance({window("primary", 10, 300, now.advanced(resetIn))}),
                            .capability = AgentCapability{true, "Qualified"}};
}

// No list, organization, preferred product or strategy is set. Personal accounts are therefore
// permitted, and the strategy comes from the configuration.
ProjectRoutingPolicy project() {
    return ProjectRoutingPolicy{.id = uuid(50), .name = "App", .workspace = workspace};
}

WorkItem task(std::string thread = "t-task", bool ran = false) {
    // The task's own conversation and the thread its run was delivered to are the same. Having a
    // run or not is what separates a task that should stay put from one that may start anywhere.
    WorkItem item = samples::item(7, thread);
    if (ran)
        item.runs.push_back(WorkRun{.id = uuid(20), .delivery = samples::action(thread)});
    return item;
}

// The decision's id is always 00000000-0000-4000-8000-000000000100.
RouteDecision choose(const WorkItem& item, const std::vector<RoutingCandidate>& candidates,
                     const RoutingConfiguration& configuration = {},
                     std::optional<double> overhead = std::nullopt,
                     const ProjectRoutingPolicy& policy = project()) {
    // A new source for each call starts the ids at 100 again, so whole decisions can be compared.
    // With the default of no overhead, balancing towards an earlier reset does not take place.
    testing::SequentialIdSource ids(100);
    return AccountRouter::choose(item, policy, candidates, configuration, now, overhead, ids);
}

// The change is applied to an eligible candidate and task; the reason is the exact text expected
// in the decision's waiting map.
struct EligibilityCase {
    std::string name;
    std::function<void(RoutingCandidate&, WorkItem&)> change;
    std::optional<std::string> reason; // none: eligible
    friend void PrintTo(const EligibilityCase& c, std::ostream* out) { *out << c.name; }
};

class Eligibility : public ::testing::TestWithParam<EligibilityCase> {};

// Some cases break two rules at once. The reason that comes back shows which rule is tested first,
// so the order of the tests in the router is part of what is fixed here.
TEST_P(Eligibility, RefusesWithTheFirstFailingTest) {
    RoutingCandidate offered = candidate(1, "t-1");
    WorkItem item = task();
    // The change may replace the candidate's thread, which is why the expected key further down is
    // taken from the candidate afterwards and not written out as t-1.
    GetParam().change(offered, item);
    const RouteDecision decision = choose(item, {offered});
    if (const auto& reason = GetParam().reason) {
        EXPECT_EQ(decision.reason, "No eligible account and target");
        EXPECT_FALSE(decision.accountID);
        EXPECT_EQ(decision.waiting,
                  (std::map<std::string, std::string>{{offered.target.thread.key(), *reason}}));
    } else {
        EXPECT_EQ(decision.accountID, uuid(1));
        EXPECT_EQ(decision.thread, offered.target.thread);
        EXPECT_TRUE(decision.waiting.empty());
    }
}

const std::string surfaceOff = "Execution surface is disabled for this account";
const std::string gui = "Task requires qualified desktop GUI execution";
// Expected both for an account that was never verified and for one verified 61 seconds ago. A
// verification time half a second ahead of now is accepted, so a small clock difference does not
// shut an account out.
const std::string identity = "Account identity needs fresh verification";

INSTANTIATE_TEST_SUITE_P(
    Cases, Eligibility,
    ::testing::Values(
        EligibilityCase{"Eligible", [](RoutingCandidate&, WorkItem&) {}, std::nullopt},
        EligibilityCase{"DisabledBeforeUnclassified",
                        [](RoutingCandidate& c, WorkItem&) {
                            c.account.enabled = false;
                            c.account.scope = AccountScope::unclassified;
                        },
                        "Account disabled"},
        EligibilityCase{"NoSurfacesBeforeUnclassified",
                        [](RoutingCandidate& c, WorkItem&) {
                            c.account.surfaces.clear();
                            c.account.scope = AccountScope::unclassified;
                        },
                        surfaceOff},
        EligibilityCase{"IdentityOnTheCommandLine",
                        [](RoutingCandidate& c, WorkItem&) {
                            // The account allows just the desktop, while the target's identity
                            // names the command line. The identity outweighs the desktop surface
                            // that the plain thread would otherwise stand for.
                            c.account.surfaces = {AgentExecutionSurface::desktop};
                            c.target.identity.emplace().surface = AgentExecutionSurface::cli;
                        },
                        surfaceOff},
        EligibilityCase{"NativeSessionOnTheCommandLine",
                        [](RoutingCandidate& c, WorkItem&) {
                            // Here the surface comes from the native session reference inside the
                            // thread, with no identity set on the target.
                            c.account.surfaces = {AgentExecutionSurface::desktop};
                            c.target.thread = ConversationRef(NativeSessionReference{
                                AgentProduct::codex, AgentExecutionSurface::cli, uuid(1), uuid(2)});
                        },
                        surfaceOff},
        EligibilityCase{
            "PlainThreadCountsAsDesktop",
            [](RoutingCandidate& c, WorkItem&) { c.account.surfaces = {AgentExecutionSurface::desktop}; },
            std::nullopt},
        EligibilityCase{"Unclassified",
                        [](RoutingCandidate& c, WorkItem&) { c.account.scope = AccountScope::unclassified; },
                        "Classify this account's personal or organization allowance"},
        EligibilityCase{"ProjectExcludesOrganisation",
                        [](RoutingCandidate& c, WorkItem&) { c.account.scope = AccountScope::organization; },
                        "Project sharing policy excludes this account"},
        EligibilityCase{"OtherWorkspace",
                        [](RoutingCandidate& c, WorkItem&) { c.target.workspace = "/srv/app/"; },
                        "Workspace differs from project"},
        EligibilityCase{"IssueBeforeCapability",
                        [](RoutingCandidate& c, WorkItem&) {
                            // Both the issue and the capability have a text to offer, and the
                            // account's issue is the one reported.
                            c.account.issue = "Sign in again";
                            c.capability = AgentCapability{false, "Qualify the transport"};
                        },
                        "Sign in again"},
        EligibilityCase{"NeverVerified",
                        [](RoutingCandidate& c, WorkItem&) { c.account.identityVerifiedAt.reset(); },
                        identity},
        EligibilityCase{
            "VerifiedSixtyOneSecondsAgo",
            [](RoutingCandidate& c, WorkItem&) { c.account.identityVerifiedAt = now.advanced(-61); },
            identity},
        EligibilityCase{
            "VerifiedHalfASecondAhead",
            [](RoutingCandidate& c, WorkItem&) { c.account.identityVerifiedAt = now.advanced(0.5); },
            std::nullopt},
        EligibilityCase{"UnqualifiedCapability",
                        [](RoutingCandidate& c, WorkItem&) {
                            c.capability = AgentCapability{false, "Qualify the transport"};
                        },
                        "Qualify the transport"},
        EligibilityCase{"GuiTaskOnTheCommandLine",
                        [](RoutingCandidate& c, WorkItem& item) {
                            // The sample account allows both desktop and command line, so the
                            // surface test passes. It is the GUI test that refuses, even though
                            // the target is marked as qualified, because the session runs on the
                            // command line.
                            item.requiresGUI = true;
                            c.target.guiQualified = true;
                            c.target.thread = ConversationRef(NativeSessionReference{
                                AgentProduct::codex, AgentExecutionSurface::cli, uuid(1), uuid(2)});
                        },
                        gui},
        EligibilityCase{"GuiTaskOnUnqualifiedDesktop",
                        [](RoutingCandidate&, WorkItem& item) { item.requiresGUI = true; }, gui},
        EligibilityCase{"GuiTaskOnQualifiedDesktop",
                        [](RoutingCandidate& c, WorkItem& item) {
                            item.requiresGUI = true;
                            c.target.guiQualified = true;
                        },
                        std::nullopt},
        EligibilityCase{
            "BudgetLast",
            [](RoutingCandidate& c, WorkItem&) { c.allowance = allowance({window("primary", 80)}); },
            "Account ceiling reached: 5-hour \u00B7 primary"}),
    [](const auto& instance) { return instance.param.name; });

TEST(AccountRouter, WaitingKeepsTheLastReasonPerThread) {
    RoutingCandidate disabled = candidate(1, "t-1");
    disabled.account.enabled = false;
    RoutingCandidate unqualified = candidate(2, "t-1");
    unqualified.capability = AgentCapability{false, "Later reason"};
    const RoutingCandidate eligible = candidate(3, "t-1");

    // Three candidates share the thread t-1. The second refusal replaces "Account disabled", and
    // the eligible third neither adds an entry nor removes the one that is there, so a thread can
    // be both chosen and listed as waiting.
    const RouteDecision decision = choose(task(), {disabled, unqualified, eligible});
    EXPECT_EQ(decision.accountID, uuid(3));
    EXPECT_EQ(decision.waiting, (std::map<std::string, std::string>{{"t-1", "Later reason"}}));
}

TEST(AccountRouter, NoCandidatesGiveNoAccount) {
    // The whole record is compared: account and thread stay unset and the waiting map stays empty,
    // since there was no candidate to refuse.
    EXPECT_EQ(
        choose(task(), {}),
        (RouteDecision{
            .id = uuid(100), .taskID = uuid(7), .date = now, .reason = "No eligible account and target"}));
}

TEST(AccountRouter, PersonalAllowanceRanksFirst) {
    // The organization's account is ahead on everything else: it resets in 60 seconds against
    // 7200, has the preferred product and a fit of 9. Scope must outweigh all of that under every
    // strategy.
    RoutingCandidate organisation = candidate(1, "t-a", 60);
    organisation.account.scope = AccountScope::organization;
    organisation.account.product = AgentProduct::claudeCode;
    organisation.fit = 9;
    const RoutingCandidate personal = candidate(2, "t-b", 7200);
    for (const RoutingStrategy strategy : allRoutingStrategies) {
        EXPECT_TRUE(AccountRouter::precedes(personal, organisation, strategy, AgentProduct::claudeCode));
        EXPECT_FALSE(AccountRouter::precedes(organisation, personal, strategy, AgentProduct::claudeCode));
    }
}

TEST(AccountRouter, StrategyKeysThenResetPriorityAndThread) {
    // The preferred product wins although it resets last, at 7200 seconds. Between the two others
    // neither is preferred, so the earlier reset decides and 600 goes before 5000.
    RoutingCandidate claude = candidate(1, "t-a", 7200);
    claude.account.product = AgentProduct::claudeCode;
    const RoutingCandidate codexLate = candidate(2, "t-b", 5000);
    const RoutingCandidate codexEarly = candidate(3, "t-c", 600);
    const auto preferred = RoutingStrategy::preferredWithFallback;
    EXPECT_TRUE(AccountRouter::precedes(claude, codexEarly, preferred, AgentProduct::claudeCode));
    EXPECT_TRUE(AccountRouter::precedes(codexEarly, codexLate, preferred, AgentProduct::claudeCode));
    EXPECT_FALSE(AccountRouter::precedes(codexLate, codexEarly, preferred, AgentProduct::claudeCode));
    // This strategy pays no heed to the product, so the reset at 600 beats the preferred product's
    // 7200.
    EXPECT_TRUE(AccountRouter::precedes(codexEarly, claude, RoutingStrategy::expiringCapacity,
                                        AgentProduct::claudeCode));

    // A fit of 3 beats 2 despite resetting at 7200 against 60. Once both have 3, the reset decides
    // and the order turns round.
    RoutingCandidate fit3 = candidate(4, "t-d", 7200);
    fit3.fit = 3;
    RoutingCandidate fit2 = candidate(5, "t-e", 60);
    fit2.fit = 2;
    EXPECT_TRUE(
        AccountRouter::precedes(fit3, fit2, RoutingStrategy::capabilityThenReset, AgentProduct::codex));
    fit2.fit = 3;
    EXPECT_TRUE(
        AccountRouter::precedes(fit2, fit3, RoutingStrategy::capabilityThenReset, AgentProduct::codex));

    // Both reset after 3600 seconds, so later keys decide. With priority 200 the second falls
    // behind, as lower numbers go first; back at 100, t-a goes before t-z by its thread.
    RoutingCandidate first = candidate(6, "t-z");
    RoutingCandidate second = candidate(7, "t-a");
    second.account.priority = 200;
    EXPECT_TRUE(AccountRouter::precedes(first, second, preferred, AgentProduct::codex));
    second.account.priority = 100;
    EXPECT_TRUE(AccountRouter::precedes(second, first, preferred, AgentProduct::codex));
    // Nothing may precede itself: sorting needs a strict order, and a comparison that answered
    // true here would break it.
    EXPECT_FALSE(AccountRouter::precedes(first, first, preferred, AgentProduct::codex));
}

TEST(AccountRouter, PreferredProductComesFromTaskProjectOrIdentity) {
    // The three resets are equal, so the preferred product settles the choice. Without a
    // preference the thread order would put t-claude first, which makes the other results telling.
    RoutingCandidate cursorAccount = candidate(1, "t-cursor", 7200);
    cursorAccount.account.product = AgentProduct::cursor;
    RoutingCandidate claudeAccount = candidate(2, "t-claude", 7200);
    claudeAccount.account.product = AgentProduct::claudeCode;
    const RoutingCandidate codexAccount = candidate(3, "t-codex", 7200);
    const std::vector all{cursorAccount, claudeAccount, codexAccount};

    // From here each step adds a stronger source and leaves the weaker ones in place: the
    // identity's provider, then the task's product, then the project's preference, then the task's
    // own routing. A new winner thus shows that the added source overrides those before it.
    WorkItem plain = task();
    EXPECT_EQ(choose(plain, all).thread, ConversationRef::fromKey("t-codex"));
    WorkItem cursorTask = task();
    cursorTask.identity.emplace().provider = AgentProvider::cursor;
    EXPECT_EQ(choose(cursorTask, all).thread, ConversationRef::fromKey("t-cursor"));
    cursorTask.product = AgentProduct::claudeCode;
    EXPECT_EQ(choose(cursorTask, all).thread, ConversationRef::fromKey("t-claude"));
    ProjectRoutingPolicy preferCodex = project();
    preferCodex.preferredProduct = AgentProduct::codex;
    EXPECT_EQ(choose(cursorTask, all, {}, std::nullopt, preferCodex).thread,
              ConversationRef::fromKey("t-codex"));
    cursorTask.routing = TaskRouting{uuid(50), AgentProduct::cursor};
    EXPECT_EQ(choose(cursorTask, all, {}, std::nullopt, preferCodex).thread,
              ConversationRef::fromKey("t-cursor"));
}

TEST(AccountRouter, ProjectStrategyOverridesTheConfiguration) {
    // The two strategies disagree about this pair: by fit, 5 wins despite the reset at 7200, while
    // the configuration's default picks the reset at 60. The reason must name the strategy that
    // was really used.
    RoutingCandidate fitted = candidate(1, "t-fit", 7200);
    fitted.fit = 5;
    const RoutingCandidate soon = candidate(2, "t-soon", 60);
    ProjectRoutingPolicy policy = project();
    policy.strategy = RoutingStrategy::capabilityThenReset;
    const RouteDecision decision = choose(task(), {soon, fitted}, {}, std::nullopt, policy);
    EXPECT_EQ(decision.thread, ConversationRef::fromKey("t-fit"));
    EXPECT_EQ(decision.reason, "Personal first \u00B7 Capability fit, then reset");
    EXPECT_EQ(choose(task(), {soon, fitted}).thread, ConversationRef::fromKey("t-soon"));
}

TEST(AccountRouter, KeepsATaskThatRanOnItsEligibleChatInTheTopsScope) {
    // The other candidate ranks first, with a reset at 600 against 7200, so staying on t-task can
    // only come from the rule that keeps a task where it is.
    const RoutingCandidate top = candidate(1, "t-top", 600);
    const RoutingCandidate current = candidate(2, "t-task", 7200);

    // Without a run there is nothing to keep, and the task moves to the top candidate although
    // t-task is its own conversation.
    const RouteDecision fresh = choose(task("t-task"), {current, top});
    EXPECT_EQ(fresh.thread, ConversationRef::fromKey("t-top"));
    EXPECT_EQ(fresh.accountID, uuid(1));
    EXPECT_EQ(fresh.reason, personalFirst);

    const RouteDecision ran = choose(task("t-task", true), {current, top});
    EXPECT_EQ(ran.thread, ConversationRef::fromKey("t-task"));
    EXPECT_EQ(ran.reason, keep);

    // Keeping does not cross scopes: the top candidate is personal, so a current target of an
    // organization is given up even though the task ran there.
    RoutingCandidate organisation = current;
    organisation.account.scope = AccountScope::organization;
    ProjectRoutingPolicy shared = project();
    // Both accounts are listed so that the organization's account is eligible. Otherwise it would
    // be refused by the policy, and the scope rule would go untested.
    shared.authorizedAccountIDs = {uuid(1), uuid(2)};
    EXPECT_EQ(choose(task("t-task", true), {organisation, top}, {}, std::nullopt, shared).thread,
              ConversationRef::fromKey("t-top"));

    // The task has not run, but its own conversation is already the top candidate, so the reason
    // still says that the target is kept.
    const RouteDecision ownChatOnTop = choose(task("t-top"), {current, top});
    EXPECT_EQ(ownChatOnTop.thread, ConversationRef::fromKey("t-top"));
    EXPECT_EQ(ownChatOnTop.reason, keep);
}

struct BalancingCase {
    std::string name;
    double currentResetIn;
    double otherResetIn;
    bool moves;
};

// The overhead is 600 seconds and the default horizon 3600. A reset in 50 minutes is 3000 seconds
// away, inside the horizon and 15000 seconds before the current one, so the task moves. One in 15
// minutes leaves 900 seconds, too few beside the overhead; two hours is 7200, past the horizon;
// and 25 minutes against 40 gains just 900.
TEST(AccountRouter, BalancesTowardsAnEarlierResetOnlyWhenItPaysOff) {
    const BalancingCase cases[] = {
        {"FiftyMinutesAgainstFiveHours", 5 * 3600, 50 * 60, true},
        {"FifteenMinutesIsTooSoon", 5 * 3600, 15 * 60, false},
        {"TwoHoursIsBeyondTheHorizon", 5 * 3600, 2 * 3600, false},
        {"NotEnoughEarlier", 40 * 60, 25 * 60, false},
        {"Later", 50 * 60, 5 * 3600, false},
    };
    WorkItem item = task("t-task", true);
    // Balancing needs a checkpoint, so that a task that has run can be taken up elsewhere; without
    // one, none of the rows would move.
    item.checkpoint = WorkCheckpoint{"half", "", "", "", "", {}};
    for (const BalancingCase& c : cases) {
        const std::vector offered{candidate(1, "t-task", c.currentResetIn),
                                  candidate(2, "t-other", c.otherResetIn)};
        const RouteDecision decision = choose(item, offered, {}, 600);
        EXPECT_EQ(decision.thread, ConversationRef::fromKey(c.moves ? "t-other" : "t-task")) << c.name;
        EXPECT_EQ(decision.reason, c.moves ? personalFirst : keep) << c.name;
    }
}

TEST(AccountRouter, BalancingNeedsTheSwitchACheckpointAndAUsableOverhead) {
    WorkItem item = task("t-task", true);
    item.checkpoint = WorkCheckpoint{"half", "", "", "", "", {}};
    const std::vector offered{candidate(1, "t-task", 5 * 3600), candidate(2, "t-other", 50 * 60)};
    // The move has to happen with everything in place first. If it did not, the checks below,
    // which expect the task to stay, would pass without showing anything.
    ASSERT_EQ(choose(item, offered, {}, 600).thread, ConversationRef::fromKey("t-other"));

    RoutingConfiguration off;
    off.proactiveResetBalancing = false;
    EXPECT_EQ(choose(item, offered, off, 600).thread, ConversationRef::fromKey("t-task"));
    // An overhead that is missing, zero, negative, infinite or not a number cannot be weighed
    // against a reset time, so the task stays where it is.
    for (const std::optional<double> overhead :
         {std::optional<double>{}, std::optional(0.0), std::optional(-600.0),
          std::optional(std::numeric_limits<double>::infinity()),
          std::optional(std::numeric_limits<double>::quiet_NaN())}) {
        EXPECT_EQ(choose(item, offered, {}, overhead).thread, ConversationRef::fromKey("t-task"));
    }
    // The offers and the overhead are those that caused the move above; the missing checkpoint is
    // the one difference.
    WorkItem noCheckpoint = task("t-task", true);
    EXPECT_EQ(choose(noCheckpoint, offered, {}, 600).thread, ConversationRef::fromKey("t-task"));
}

} // namespace
} // namespace corvane::accountRouterTests
