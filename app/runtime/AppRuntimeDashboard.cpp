// The dashboard's summaries of the whole runtime: read afresh at each call; the activity list is
// kept by the activity feed, which follows its sources' changes.

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "app/runtime/ActivityFeed.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "engine/approval/SourceStatus.hpp"

#include <algorithm>

namespace corvane {

namespace {

// Gathers the runtime's current state into the values behind the dashboard.
// dashboardPresentation() hands what dashboardInputs() collects to DashboardPresentation::make,
// and the caller's instant travels along as the time to judge by. Prompts are split by agent: the
// predicate here picks out Cursor's, and the rest count as Claude's. unifiedActivity() stays off
// this path and asks the activity feed.
bool isCursorPrompt(const LivePrompt& prompt) {
    return prompt.prompt.agent == Agent::cursor;
}

} // namespace

DashboardPresentation AppRuntime::dashboardPresentation(Date now) const {
    // The inputs are a temporary that lives until make() returns, so its pointers into the
    // continuation coordinator are used at once.
    return DashboardPresentation::make(dashboardInputs(now));
}

DashboardInputs AppRuntime::dashboardInputs(Date now) const {
    const std::vector<LivePrompt> counting = approvals_->countingPrompts();
    const std::vector<LivePrompt> needsYou = approvals_->needsYouPrompts();
    // Claude's share is the remainder: 5 counting prompts with 2 of Cursor's give claudeCounting
    // 3. A prompt of any further agent would therefore count as Claude's.
    const auto cursorCounting = std::ranges::count_if(counting, isCursorPrompt);
    const auto cursorWaiting = std::ranges::count_if(needsYou, isCursorPrompt);
    std::vector<SourceProblem> sourceProblems;
    for (const auto& [source, status] : approvals_->sourcesNeedingAttention())
        sourceProblems.push_back({source, description(status)});
    const std::vector<ActivityEntry>& recent = approvals_->recent().get();
    const ContinuationCoordinator* continuation = parts_.continuation.get();
    // The snapshot and summary are pointers to the coordinator's own values, not copies, so don't
    // keep the result across a change of them. An empty recent list makes claudeActivity false.
    return DashboardInputs{
        .settings = settings().get(),
        .paused = isPaused().get(),
        .stopping = stopping_.get(),
        .connected = continuation && continuation->connected().get(),
        .snapshot =
            continuation && continuation->snapshot().get() ? &*continuation->snapshot().get() : nullptr,
        .summary = continuation ? &continuation->summary() : nullptr,
        .monitorIssue = continuation ? continuation->monitorIssue().get() : std::nullopt,
        .sourceProblems = std::move(sourceProblems),
        .claudeCounting = static_cast<std::int64_t>(counting.size()) - cursorCounting,
        .claudeWaiting = static_cast<std::int64_t>(needsYou.size()) - cursorWaiting,
        .scriptRunning = adhocScriptRunning().get(),
        .now = now,
        .cursorCounting = cursorCounting,
        .cursorWaiting = cursorWaiting,
        .claudeActivity = std::ranges::any_of(
            recent, [](const ActivityEntry& entry) { return entry.agent != Agent::cursor; }),
        .claudeHook = setup_ ? std::optional(setup_->hookState().get()) : std::nullopt,
    };
}

std::vector<UnifiedActivity> AppRuntime::unifiedActivity(std::size_t count) const {
    // The feed must exist by now, as the pointer is used without a test.
    return activity_->newest(count);
}

} // namespace corvane
