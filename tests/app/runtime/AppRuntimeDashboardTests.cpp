/*
 * Checks how the runtime gathers its sources into the dashboard's inputs, its presentation and one
 * activity feed. Tests write the activity log before the runtime starts, then feed in scan
 * reports, source statuses, finished prompts or continuation snapshots and read the result back.
 * What passes through the engine or the approval coordinator needs io drained before it is read,
 * while a published continuation snapshot is read directly. Expected feeds are compared whole, so
 * the order of the rows is tested too.
 */
#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "engine/sources/CursorDesktopEditRecheck.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/ActivityLog.hpp"
#include "storage/cursor/CursorDesktopApprovalStore.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/FakeCursorSurface.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace corvane::appRuntimeDashboardTests {
namespace {

using testing::drain;
using testing::run;
using testing::RuntimeFixture;

// One number gives the entry its id, date and summary, so a test can tell from the number alone
// where the row belongs: a higher one is newer.
ActivityEntry finished(int number, Agent agent) {
    return ActivityEntry{.id = samples::uuid(static_cast<unsigned>(number)),
                         .date = Date{static_cast<double>(number)},
                         .agent = agent,
                         .channel = Channel::hook,
                         .label = "Terminal",
                         .summary = "entry " + std::to_string(number),
                         .family = PromptFamily::command,
                         .outcome = outcome::Approved{},
                         .waited = 0};
}

// The order of the feed is kept, so comparing the ids also checks the sorting.
std::vector<std::string> idsOf(const std::vector<UnifiedActivity>& feed) {
    std::vector<std::string> ids;
    for (const UnifiedActivity& row : feed)
        ids.push_back(row.id);
    return ids;
}

struct DashboardSummaryTest : RuntimeFixture {
    // The entries go to the standard log under the fixture's paths, and the tests write them
    // before startRuntime.
    void writeActivity(const std::vector<ActivityEntry>& entries) {
        ActivityLog::standard(paths()).append(entries);
    }
};

TEST_F(DashboardSummaryTest, CountsCursorPromptsApartFromTheOthers) {
    save(R"({"automationPaused":false})");
    startRuntime();
    // The sample is a hook prompt. Source, agent, channel and surface are all replaced, so that
    // nothing in it still points to another agent.
    AgentPrompt cursorPrompt = testing::hookPrompt("cursor.accessibility|w1|command");
    cursorPrompt.source = SourceID::cursorDesktop;
    cursorPrompt.agent = Agent::cursor;
    cursorPrompt.channel = Channel::screen;
    cursorPrompt.surface = surface::CursorDesktop{"w1"};
    run(io, runtime->engine()->report(
                ScanReport{SourceID::cursorDesktop, {cursorPrompt}, {cursorPrompt.surface}, true}));
    drain(io);
    // The prompt must have arrived and be counting down, otherwise the counts below would say
    // nothing about how it is sorted.
    ASSERT_EQ(runtime->approvals()->countingPrompts().size(), 1u);

    const DashboardInputs inputs = runtime->dashboardInputs(clock->now());
    EXPECT_EQ(inputs.cursorCounting, 1);
    EXPECT_EQ(inputs.claudeCounting, 0);
    EXPECT_EQ(inputs.cursorWaiting, 0);
    EXPECT_EQ(inputs.claudeWaiting, 0);
    // The clock stands still between the two calls, so the presentation can be compared with one
    // made from the earlier inputs.
    EXPECT_EQ(runtime->dashboardPresentation(clock->now()), DashboardPresentation::make(inputs));
}

TEST_F(DashboardSummaryTest, ClaudeActivityMeansAFinishedPromptOfAnAgentOtherThanCursor) {
    // Finished prompts exist but all belong to Cursor, which must leave the flag off.
    writeActivity({finished(1, Agent::cursor), finished(2, Agent::cursor)});
    startRuntime();
    EXPECT_FALSE(runtime->dashboardInputs(clock->now()).claudeActivity);
    // A Codex prompt turns the flag on, so despite its name it is not limited to Claude.
    runtime->approvals()->appendFinished(finished(3, Agent::codex));
    drain(io);
    EXPECT_TRUE(runtime->dashboardInputs(clock->now()).claudeActivity);
}

TEST_F(DashboardSummaryTest, EachSourceNeedingAttentionGivesItsTextInIdOrder) {
    startRuntime();
    EXPECT_TRUE(runtime->dashboardInputs(clock->now()).sourceProblems.empty());
    // The statuses are set in the order z, m, a, so the sorted result cannot simply follow their
    // arrival. The idle source in the middle must not appear at all.
    run(io, runtime->engine()->setStatus(sourceStatus::Degraded{"broken"}, SourceID{"z.source"}, false));
    run(io,
        runtime->engine()->setStatus(sourceStatus::Idle{"nothing to watch"}, SourceID{"m.source"}, false));
    run(io,
        runtime->engine()->setStatus(sourceStatus::NeedsPermission{"allow it"}, SourceID{"a.source"}, false));
    drain(io);
    EXPECT_EQ(
        runtime->dashboardInputs(clock->now()).sourceProblems,
        (std::vector<SourceProblem>{{SourceID{"a.source"}, "allow it"}, {SourceID{"z.source"}, "broken"}}));
}

// Cursor's desktop window, which cannot be read, is read every five seconds and passed over in
// between: pass after pass, with nothing changed, the dashboard reads the same. Where no desktop
// window can be read at all, that is no problem to set up.
TEST_F(DashboardSummaryTest, AnUnchangedSourceKeepsTheDashboardAsItIsOverManyPasses) {
    writeActivity({finished(1, Agent::claudeCode)});
    startRuntime();
    const auto surface = std::make_shared<testing::FakeCursorSurface>();
    surface->readings = {testing::readingWithIssue("Allow Corvane in System Settings")};
    // The test owns this source and calls scanOnce itself, so passes happen only when asked for,
    // at times set by the shared clock.
    const auto source = CursorDesktopApprovalSource::create(
        io.get_executor(), runtime->engine(), surface,
        CursorDesktopApprovalStore(folder / "cursor-approvals"), std::chrono::seconds(1),
        EngineFacilities{.clock = clock, .ids = idSource, .user = testing::testUser()},
        [](CursorPendingDesktopCommand) -> asio::awaitable<bool> { co_return true; },
        CursorDesktopEditRecheck{(folder / "home").string(), {}, platform::canonicalPath});
    // The reach is set explicitly so that the result does not depend on the machine running the
    // test, and the same inputs can be shown for two kinds of platform.
    const auto shown = [this](PlatformReach reach) {
        DashboardInputs inputs = runtime->dashboardInputs(clock->now());
        inputs.reach = reach;
        return DashboardPresentation::make(inputs);
    };
    run(io, source->scanOnce());
    drain(io);
    const DashboardPresentation first = shown(PlatformReach::mac());
    const auto problem = std::ranges::find(first.issues, "claude-0", &DashboardIssue::id);
    ASSERT_NE(problem, first.issues.end());
    // Only the beginning is compared, because the dashboard adds more text after the issue.
    EXPECT_TRUE(problem->detail.starts_with("Allow Corvane in System Settings · ")) << problem->detail;
    for (int pass = 1; pass < 12; ++pass) {
        clock->advance(1);
        run(io, source->scanOnce());
        drain(io);
        EXPECT_EQ(shown(PlatformReach::mac()), first) << "pass " << pass;
        // The same moment on a platform without desktop controls: the unreadable window must no
        // longer be listed as an issue.
        const std::vector<DashboardIssue> here = shown(PlatformReach{.desktopControls = false}).issues;
        EXPECT_EQ(std::ranges::find(here, "claude-0", &DashboardIssue::id), here.end()) << "pass " << pass;
    }
    // The first pass is at second 0 and the loop makes eleven more, up to second 11. With a
    // reading every five seconds the window is read at 0, 5 and 10, and the other nine passes are
    // skipped.
    EXPECT_EQ(surface->scans(), 3u);
    // The source shares the runtime's engine and io, so it is stopped while both still exist.
    run(io, source->stop());
}

TEST_F(DashboardSummaryTest, ReadsTheContinuationCoordinatorWhenThereIsOne) {
    writeActivity({finished(5, Agent::claudeCode)});
    startRuntime();
    DashboardInputs inputs = runtime->dashboardInputs(clock->now());
    // A coordinator exists but has published nothing yet, which counts as not connected.
    EXPECT_FALSE(inputs.connected);
    EXPECT_FALSE(inputs.snapshot);

    // This action has already resumed, so its time of 100 must not be taken as the next resume
    // even though it is the earlier one.
    ContinuationAction sent = samples::action("codex-thread", Date{100});
    sent.id = samples::uuid(9);
    sent.state = ContinuationState::resumed;
    sent.date = Date{10};
    // Still waiting for its time of 200, this action gives the next resume but has no row in the
    // feed yet.
    ContinuationAction unsent = samples::action("codex-thread", Date{200});
    unsent.id = samples::uuid(8);
    WorkerSnapshot snapshot;
    snapshot.actions = {sent, unsent};
    snapshot.chats = {CodexThreadState{.id = ConversationRef::fromKey("codex-thread"), .name = "Refactor"}};
    snapshot.issue = "Codex is not signed in";
    continuation->publish(snapshot);
    continuation->setMonitorIssue(snapshot.issue);

    inputs = runtime->dashboardInputs(clock->now());
    EXPECT_TRUE(inputs.connected);
    ASSERT_TRUE(inputs.snapshot);
    EXPECT_EQ(*inputs.snapshot, snapshot);
    ASSERT_TRUE(inputs.summary);
    EXPECT_EQ(inputs.summary->nextResume(), Date{200});
    EXPECT_EQ(inputs.monitorIssue, "Codex is not signed in");
    const std::vector<UnifiedActivity> feed = runtime->unifiedActivity();
    // The resumed action is dated 10 and the prompt 5, so the action comes first. The prefix of an
    // id tells which source a row came from.
    EXPECT_EQ(idsOf(feed), (std::vector<std::string>{"codex-" + samples::uuid(9).text(),
                                                     "claude-" + samples::uuid(5).text()}));
    // The action knows only its thread; the title comes from the chat with the same key in the
    // snapshot.
    EXPECT_EQ(feed.front().title, "Refactor");
}

TEST_F(DashboardSummaryTest, TheFeedFollowsEveryChangeOfItsSourcesNewestFirst) {
    writeActivity({finished(15, Agent::claudeCode), finished(35, Agent::cursor)});
    startRuntime();
    // What the feed must read at each step: all its sources sorted afresh.
    const auto expected = [this] {
        // Before the first publication there is no snapshot, and the expected feed is then built
        // from the approvals alone.
        const std::optional<WorkerSnapshot>& snapshot = continuation->snapshot().get();
        std::vector<ContinuationAction> actions;
        std::vector<CodexThreadState> chats;
        if (snapshot) {
            actions = snapshot->actions;
            chats = ContinuationViews::chats(snapshot);
        }
        return UnifiedActivity::feed(actions, runtime->approvals()->recent().get(), {}, chats, std::nullopt);
    };
    const auto check = [&](const std::string& step) {
        const std::vector<UnifiedActivity> all = expected();
        EXPECT_EQ(runtime->unifiedActivity(), all) << step;
        // The minimum keeps the range within the feed: in the first step there are only two rows,
        // so two are expected although three are asked for.
        const std::vector<UnifiedActivity> newest(all.begin(),
                                                  all.begin() + std::min<std::ptrdiff_t>(3, std::ssize(all)));
        EXPECT_EQ(runtime->unifiedActivity(3), newest) << step;
    };
    check("the log only");

    WorkerSnapshot snapshot;
    // The actions are dated 10, 20, 30 and 40 and the logged prompts 15 and 35, so the merged feed
    // has to alternate between sources: 40, 35, 30, 20, 15, 10. Odd numbers go to codex-a, even
    // ones to codex-b.
    for (int number = 1; number <= 4; ++number) {
        ContinuationAction action = samples::action(number % 2 ? "codex-a" : "codex-b", Date{100});
        action.id = samples::uuid(static_cast<unsigned>(50 + number));
        action.state = ContinuationState::resumed;
        action.date = Date{10.0 * number}; // between the prompts' dates
        snapshot.actions.push_back(action);
    }
    snapshot.chats = {CodexThreadState{.id = ConversationRef::fromKey("codex-a"), .name = "Alpha"},
                      CodexThreadState{.id = ConversationRef::fromKey("codex-b"), .name = "Beta"},
                      CodexThreadState{.id = ConversationRef::fromKey("CODEX-B"), .name = "Another case"},
                      CodexThreadState{.id = ConversationRef::fromKey("codex-c"), .name = "Unused"}};
    continuation->publish(snapshot);
    check("with the snapshot");
    // The newest row is the action dated 40 on codex-b. Both "Beta" and "Another case" match that
    // key when letter case is ignored, and the name that sorts first wins.
    EXPECT_EQ(runtime->unifiedActivity(1).front().title, "Another case"); // first by name

    // The entries are added newest first: 45 belongs at the top, but 25 has to be placed between
    // the rows dated 30 and 20.
    runtime->approvals()->appendFinished(finished(45, Agent::claudeCode));
    runtime->approvals()->appendFinished(finished(25, Agent::claudeCode));
    drain(io);
    check("after two finished prompts");

    // This renames "Beta", the second chat. "Another case" still sorts before "Renamed" for the
    // same thread.
    snapshot.chats->at(1).name = "Renamed";
    continuation->publish(snapshot);
    check("after a chat's new name");
    // With the actions gone only the four prompts may remain, dated 45, 35, 25 and 15.
    snapshot.actions.clear();
    continuation->publish(snapshot);
    check("after the actions went");
}

TEST_F(DashboardSummaryTest, WithoutAContinuationCoordinatorTheFeedHoldsTheApprovalsOnly) {
    writeActivity({finished(5, Agent::claudeCode), finished(6, Agent::cursor)});
    // The pointer is cleared before startRuntime, so the runtime never has a coordinator to read.
    continuation = nullptr;
    startRuntime();
    const DashboardInputs inputs = runtime->dashboardInputs(clock->now());
    EXPECT_FALSE(inputs.connected);
    EXPECT_FALSE(inputs.snapshot);
    EXPECT_FALSE(inputs.monitorIssue);
    // The Cursor entry also gets the "claude-" prefix, which marks rows from the approvals and not
    // the agent.
    EXPECT_EQ(
        idsOf(runtime->unifiedActivity()),
        (std::vector<std::string>{"claude-" + samples::uuid(6).text(), "claude-" + samples::uuid(5).text()}));
}

} // namespace
} // namespace corvane::appRuntimeDashboardTests
