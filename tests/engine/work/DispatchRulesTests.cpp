/*
 * Checks the rules that decide where a task may be sent: how well a target suits it, whether a
 * target may take the next send, which reason is given when no route exists, and whether a
 * reported folder is the enrolled one. The rules are called directly with tasks and targets built
 * for the purpose, without running an engine. Targets live in a real temporary folder because
 * workspace checks and identities resolve paths on disk.
 */
#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "engine/work/DispatchRules.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::dispatchRulesTests {
namespace {

using samples::uuid;

// A chat of the folder that answers on the command line when `cli`, else on the desktop.
WorkTarget chatOn(const work::QueueFolder& folder, std::string thread, bool cli, bool guiQualified) {
    // The base target carries no command-line identity, and the rules treat it as a desktop chat.
    // The identity is built from the target's own workspace and executable, so the two agree.
    WorkTarget target = work::codexChat(folder, thread, folder.directory("ws"));
    if (cli)
        target.identity = AgentTargetIdentity::make(
            AgentProvider::codex, AgentExecutionSurface::cli, "acct", thread, work::queueOwner(),
            target.workspace, folder.codexHome, target.executable, platform::canonicalPath);
    target.guiQualified = guiQualified;
    return target;
}

TEST(DispatchRules, fitPrefersQualifiedDesktopsForUITasksAndTheCommandLineOtherwise) {
    const work::QueueFolder folder;
    struct Case {
        bool requiresGUI;
        bool cli;
        bool guiQualified;
        std::int64_t fit;
    };
    // For a task that needs a GUI, qualification decides: 100 with it, even on the command line,
    // and 0 for a desktop without it. For other tasks the surface decides: 20 for the command line
    // and 10 for a desktop, whose qualification adds nothing.
    const std::vector<Case> cases{
        {true, false, true, 100}, {true, false, false, 0},  {true, true, true, 100},
        {false, true, false, 20}, {false, false, true, 10},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(::testing::Message() << "gui " << each.requiresGUI << " cli " << each.cli
                                          << " qualified " << each.guiQualified);
        WorkItem task = samples::item(1, "chat-a", WorkState::queued);
        task.requiresGUI = each.requiresGUI;
        EXPECT_EQ(dispatchRules::fit(task, chatOn(folder, "chat-a", each.cli, each.guiQualified)), each.fit);
    }
}

// The number of runs so far is the index of the next step: with none the first target is offered,
// with one the second. After two runs the approved steps are used up and the bounds no longer hold
// back either target.
TEST(DispatchRules, aBoundedTestOffersEachSendOnlyToItsStepsTargetUntilItsStepsAreUsedUp) {
    const work::QueueFolder folder;
    const WorkTarget first = work::codexChat(folder, "chat-a", folder.directory("ws"));
    const WorkTarget second = work::codexChat(folder, "chat-b", folder.directory("ws"));
    WorkItem task = samples::item(1, "chat-a", WorkState::queued);
    task.dispatchBounds = WorkDispatchBounds{.id = uuid(80),
                                             .targets = {first, second},
                                             .approvedDispatches = 2,
                                             .expiresAt = Date::fromUnixSeconds(2'000'000'000)};
    struct Case {
        std::size_t runs;
        bool first;
        bool second;
    };
    for (const Case& each : std::vector<Case>{{0, true, false}, {1, false, true}, {2, true, true}}) {
        SCOPED_TRACE(::testing::Message() << each.runs << " runs");
        task.runs.clear();
        // The runs are all recorded in chat-a, so it is their count, not their thread, that
        // selects the step.
        for (std::size_t n = 0; n < each.runs; ++n)
            task.runs.push_back(work::sentRun(20 + static_cast<unsigned>(n), "chat-a"));
        EXPECT_EQ(dispatchRules::offersNextSend(task, first), each.first);
        EXPECT_EQ(dispatchRules::offersNextSend(task, second), each.second);
    }
    // Same thread, another workspace: matching by thread alone would let the send go to a folder
    // that was not approved.
    WorkTarget moved = second;
    moved.workspace = folder.directory("elsewhere");
    task.runs = {work::sentRun(20, "chat-a")};
    EXPECT_FALSE(dispatchRules::offersNextSend(task, moved)) << "the step's target as approved";

    // This task has no bounds, so its list of allowed surfaces is what rules out the command-line
    // chat.
    WorkItem desktopOnly = samples::item(2, "chat-a", WorkState::queued);
    desktopOnly.executionSurfaces = {AgentExecutionSurface::desktop};
    EXPECT_TRUE(dispatchRules::offersNextSend(desktopOnly, first));
    EXPECT_FALSE(dispatchRules::offersNextSend(desktopOnly, chatOn(folder, "chat-c", true, false)));
}

TEST(DispatchRules, noRouteGivesTheSmallestWaitingReasonElseTheDecisionsReason) {
    RouteDecision decision{
        .id = uuid(2), .taskID = uuid(1), .date = Date{0}, .reason = "No eligible account"};
    EXPECT_EQ(dispatchRules::noRouteReason(decision), "No eligible account");
    // Smallest means first in text order. "Account is signed out" sorts before the other two
    // although chat-a is listed first, so the answer does not hang on the order of the targets.
    decision.waiting = {{"chat-a", "Usage is unavailable"},
                        {"chat-b", "Account is signed out"},
                        {"chat-c", "This conversation belongs to another task"}};
    EXPECT_EQ(dispatchRules::noRouteReason(decision), "Account is signed out");
}

TEST(DispatchRules, onlyAnAbsoluteReportedWorkspaceCanNameTheEnrolledOne) {
    const work::QueueFolder folder;
    const std::string workspace = folder.directory("ws");
    EXPECT_TRUE(dispatchRules::reportsWorkspace(workspace, workspace));
    // The paths are compared once resolved, so a trailing "/." still names the same folder.
    EXPECT_TRUE(dispatchRules::reportsWorkspace(workspace + "/.", workspace));
    EXPECT_FALSE(dispatchRules::reportsWorkspace(std::nullopt, workspace));
    EXPECT_FALSE(dispatchRules::reportsWorkspace(folder.directory("other"), workspace));
    const std::filesystem::path cwd = std::filesystem::current_path();
    // From inside this folder "ws" would resolve to the enrolled workspace, so a false result can
    // come only from the path being relative. The working directory belongs to the whole process,
    // hence the result is stored and the directory restored before the check.
    std::filesystem::current_path(folder.folder.path());
    const bool relative = dispatchRules::reportsWorkspace(std::string("ws"), workspace);
    std::filesystem::current_path(cwd);
    EXPECT_FALSE(relative) << "not even when it would resolve to it from here";
}

} // namespace
} // namespace corvane::testing::dispatchRulesTests
