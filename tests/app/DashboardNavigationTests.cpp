/*
 * Drives a DashboardNavigation directly and checks the page shown, the history behind it and the
 * notifications sent. The first tests cover the history, Back and the add-task flow, whose steps
 * Back walks through before it leaves the page. Later ones cover the setup section and the budget
 * drafts, where a scripted worker behind a real continuation coordinator receives the commands and
 * an io_context is run by hand.
 */
#include "app/DashboardNavigation.hpp"
#include "app/TaskApprovalFlow.hpp"
#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "tests/app/continuation/ScriptedWorker.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane::dashboardNavigationTests {
namespace {

using enum DashboardRoute;
using Routes = std::vector<DashboardRoute>;
using testing::drain;
using testing::run;

// Counts the notifications of each observed property.
struct Observed {
    // The handlers capture this object's address, so it must stay where it was built for as long
    // as the connections are open.
    explicit Observed(const DashboardNavigation& navigation)
        : routeConnection(navigation.route().changed().connect([this] { ++routes; }))
        , historyConnection(navigation.history().changed().connect([this] { ++histories; }))
        , sectionConnection(navigation.setupSection().changed().connect([this] { ++sections; })) {}

    // The counters stand before the connections so that they are zero before a handler can run.
    int routes = 0;
    int histories = 0;
    int sections = 0;
    ChangeSignal::Connection routeConnection;
    ChangeSignal::Connection historyConnection;
    ChangeSignal::Connection sectionConnection;
};

TEST(DashboardNavigation, RemembersThePagesShownAndGoesBackOneAtATime) {
    DashboardNavigation navigation;
    const Observed observed(navigation);
    for (const DashboardRoute route : {activity, accounts, settings})
        navigation.navigate(route);
    // The page being left is what gets pushed: from overview, three moves store overview, activity
    // and accounts, while settings is shown and not yet listed.
    EXPECT_EQ(navigation.history().get(), (Routes{overview, activity, accounts}));

    // The current page and the closed work-queue pages change nothing.
    for (const DashboardRoute route : {settings, tasks, addTask})
        navigation.navigate(route);
    EXPECT_EQ(navigation.route().get(), settings);
    // Six calls were made, but only the first three moved, so each count stays at three.
    EXPECT_EQ(observed.routes, 3);
    EXPECT_EQ(observed.histories, 3);

    navigation.back();
    EXPECT_EQ(navigation.route().get(), accounts);
    // Back takes the last entry off and does not push the page it leaves, so settings is gone from
    // the history.
    EXPECT_EQ(navigation.history().get(), (Routes{overview, activity}));
    navigation.back();
    navigation.back();
    EXPECT_EQ(navigation.route().get(), overview);
    EXPECT_TRUE(navigation.history().get().empty());
    // With an empty history Back shows the overview, which is already shown: nothing changes.
    const int routes = observed.routes;
    const int histories = observed.histories;
    navigation.back();
    EXPECT_EQ(navigation.route().get(), overview);
    EXPECT_EQ(observed.routes, routes);
    EXPECT_EQ(observed.histories, histories);
}

TEST(DashboardNavigation, FinishingAnAddedTaskWithAnEmptyHistoryShowsTheTasks) {
    DashboardNavigation navigation;
    // The tasks page opens here although navigate() ignores it, and the overview being left is not
    // pushed.
    navigation.finishAddTask();
    EXPECT_EQ(navigation.route().get(), tasks);
    EXPECT_TRUE(navigation.history().get().empty());
}

TEST(DashboardNavigation, BackOnTheAddTaskPageStepsInsideTheReviewUntilItsFirstPageOrASubmission) {
    struct Case {
        const char* name;
        // When false, the flow still exists but navigation is never told of it, so its step must
        // stay untouched.
        bool hosted;
        int step;
        bool saving;
        bool outcomeUnknown;
        int stepAfter;
        DashboardRoute routeAfter;
    };
    // With step 2 and nothing pending, Back gives step 1 and stays on addTask. Step 0, a save in
    // progress or an unknown outcome makes Back leave for overview with the step unchanged.
    const Case cases[] = {
        {"past the first page", true, 2, false, false, 1, addTask},
        {"on the first page", true, 0, false, false, 0, overview},
        {"while saving", true, 2, true, false, 2, overview},
        {"while the outcome is unknown", true, 2, false, true, 2, overview},
        {"without a review", false, 0, false, false, 0, overview},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        DashboardNavigation navigation;
        const auto flow = std::make_shared<TaskApprovalFlow>(WorkItem{}, "/src/app");
        flow->step.set(test.step);
        flow->saving.set(test.saving);
        flow->outcomeUnknown.set(test.outcomeUnknown);
        if (test.hosted)
            navigation.setFlow(flow);
        // navigate() refuses addTask, so the page has to be opened this way. It pushes overview,
        // the entry Back then either keeps or takes off.
        navigation.openWorkQueuePage(addTask);
        ASSERT_EQ(navigation.route().get(), addTask);
        navigation.back();
        EXPECT_EQ(navigation.route().get(), test.routeAfter);
        EXPECT_EQ(flow->step.get(), test.stepAfter);
        EXPECT_EQ(navigation.history().get(), test.routeAfter == addTask ? Routes{overview} : Routes{});
    }
}

TEST(DashboardNavigation, TheReviewCountsOnlyOnTheAddTaskPageAndEveryAssignmentIsAnnounced) {
    DashboardNavigation navigation;
    int flows = 0;
    const auto connection = navigation.flow().changed().connect([&] { ++flows; });
    const auto flow = std::make_shared<TaskApprovalFlow>(WorkItem{}, "/src/app");
    flow->step.set(2);
    navigation.setFlow(flow);
    navigation.setFlow(flow);
    // Assigning the same flow again still notifies, unlike the route, which stays silent when it
    // does not change.
    EXPECT_EQ(flows, 2);
    EXPECT_EQ(navigation.flow().get(), flow);

    // Only the work queue's own pages open this way.
    navigation.openWorkQueuePage(activity);
    EXPECT_EQ(navigation.route().get(), overview);
    navigation.openWorkQueuePage(tasks);
    navigation.openWorkQueuePage(addTask);
    navigation.navigate(activity);
    EXPECT_EQ(navigation.history().get(), (Routes{overview, tasks, addTask}));
    // Away from the add-task page, Back leaves the page and the review keeps its page.
    navigation.back();
    // The history now holds overview and tasks; the flow stays at step 2 because Back was pressed
    // on the activity page.
    EXPECT_EQ(navigation.route().get(), addTask);
    EXPECT_EQ(flow->step.get(), 2);
    navigation.back();
    EXPECT_EQ(navigation.route().get(), addTask);
    // This Back was pressed on addTask itself, so it moved the flow from step 2 to 1 and took
    // nothing off the history.
    EXPECT_EQ(flow->step.get(), 1);

    navigation.setFlow(nullptr);
    EXPECT_EQ(flows, 3);
    navigation.back();
    // Without a flow, Back leaves addTask at once for tasks, the last entry still in the history.
    EXPECT_EQ(navigation.route().get(), tasks);
}

TEST(DashboardNavigation, ShowingASetupSectionOpensTheAdvancedPageOnce) {
    DashboardNavigation navigation;
    const Observed observed(navigation);
    navigation.showSetup(SetupSection::cursor);
    EXPECT_EQ(navigation.route().get(), advanced);
    EXPECT_EQ(navigation.setupSection().get(), SetupSection::cursor);
    EXPECT_EQ(navigation.history().get(), (Routes{overview}));
    // Neither the section nor the page differs this time, so no notification may follow.
    navigation.showSetup(SetupSection::cursor);
    EXPECT_EQ(observed.sections, 1);
    EXPECT_EQ(observed.routes, 1);
    navigation.showSetup(SetupSection::claude);
    EXPECT_EQ(observed.sections, 2);
    // Changing the section while the advanced page is already open notifies the section only and
    // adds no history entry.
    EXPECT_EQ(navigation.history().get(), (Routes{overview}));
}

AccountBudget budgetOf(double percent) {
    return AccountBudget{.includedOnlyConfirmed = true, .caps = {AllowanceCap{.percent = percent}}};
}

TEST(DashboardNavigation, KeepsOneBudgetEditorPerAccountThatSendsTheBudgetCommand) {
    asio::io_context io;
    testing::ScriptedWorker worker;
    const auto coordinator =
        WorkerContinuationCoordinator::create(io.get_executor(), io.get_executor(), worker.transport());
    DashboardNavigation navigation;
    AccountSummary summary;
    summary.id = "codex:someone";
    summary.contextIDs = {samples::uuid(3), samples::uuid(4)};
    summary.budget = budgetOf(50);
    const auto draft = navigation.budgetDraft(summary, coordinator);
    summary.budget = budgetOf(80);
    // The draft is found by the summary's id, so a summary with a new budget of 80 returns the
    // same editor, still holding 50 as its saved value.
    EXPECT_EQ(navigation.budgetDraft(summary, coordinator), draft);
    EXPECT_EQ(draft->saved().get(), budgetOf(50));
    AccountSummary other = summary;
    other.id = "codex:else";
    EXPECT_NE(navigation.budgetDraft(other, coordinator), draft);

    draft->editCap("60");
    run(io, draft->commit());
    ASSERT_EQ(worker.commands.size(), 1u);
    // The command names the first of the account's contexts, uuid(3), and carries the last saved
    // budget of 50 as the expected one beside the new 60.
    EXPECT_EQ(worker.commands[0],
              WorkerCommand(workerCommand::Routing{routingCommand::Budget{
                  .accountID = samples::uuid(3), .budget = budgetOf(60), .expected = budgetOf(50)}}));
    EXPECT_EQ(draft->saved().get(), budgetOf(60));

    // A refusal reaches the editor unchanged: here, another command still waits.
    testing::Gate& waiting = worker.hold(1);
    // Discover is started and drained first so that it is already waiting at the gate when the
    // budget is committed.
    const auto discovering = testing::spawn(io, coordinator->send(workerCommand::Discover{}));
    drain(io);
    draft->editCap("70");
    run(io, draft->commit());
    EXPECT_EQ(draft->error().get(),
              "Couldn\u2019t save. Your previous policy is still in use. Another action is "
              "finishing. Try again shortly.");
    // The refused 70 must not become the saved value, or the next command would expect a budget
    // that was never accepted.
    EXPECT_EQ(draft->saved().get(), budgetOf(60));
    // Opening the gate and draining lets the spawned command finish before the coordinator, worker
    // and io_context it uses are destroyed.
    waiting.open();
    drain(io);
    EXPECT_TRUE(discovering->done);
}

} // namespace
} // namespace corvane::dashboardNavigationTests
