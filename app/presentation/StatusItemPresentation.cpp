#include "app/presentation/StatusItemPresentation.hpp"

#include "app/presentation/SecondsLeft.hpp"
#include "domain/text/NumberText.hpp"

#include <variant>

namespace corvane {

bool workerNeedsAttention(const std::optional<std::string>& monitorIssue,
                          const std::optional<WorkerSnapshot>& snapshot) {
    return monitorIssue || (snapshot && snapshot->workQueue && snapshot->workQueue->issue);
}

std::optional<ClockReading> earliestDeadline(const std::vector<LivePrompt>& countingPrompts) {
    std::optional<ClockReading> earliest;
    for (const auto& prompt : countingPrompts) {
        const auto* counting = std::get_if<promptPhase::Counting>(&prompt.phase);
        if (counting != nullptr && (!earliest || counting->deadline.continuous < earliest->continuous))
            earliest = counting->deadline;
    }
    return earliest;
}

StatusIcon statusIcon(const StatusItemState& state) {
    if (state.paused)
        return StatusIcon::paused;
    if (earliestDeadline(state.countingPrompts))
        return StatusIcon::counting;
    if (state.continuationIssue || state.sourcesNeedAttention)
        return StatusIcon::attention;
    return StatusIcon::running;
}

std::optional<std::int64_t> secondsLeft(const StatusItemState& state, const ClockReading& now) {
    const auto deadline = earliestDeadline(state.countingPrompts);
    if (!deadline)
        return std::nullopt;
    return secondsLeft(*deadline, now);
}

std::string statusTitle(const StatusItemState& state, const ClockReading& now) {
    const auto seconds = secondsLeft(state, now);
    return seconds ? text::decimal(*seconds) : std::string();
}

std::string statusToolTip(const StatusItemState& state) {
    return state.paused ? "Corvane \u2014 Paused" : "Corvane \u2014 Running";
}

std::string trayToolTip(const StatusItemState& state, const ClockReading& now) {
    const std::string title = statusTitle(state, now);
    return title.empty() ? statusToolTip(state) : statusToolTip(state) + " (" + title + " s)";
}

bool statusTimerRuns(const StatusItemState& state) {
    return earliestDeadline(state.countingPrompts).has_value();
}

std::vector<StatusMenuRow> statusMenu(const StatusItemState& state,
                                      const std::function<std::string(Date)>& shortTime) {
    using Kind = StatusMenuRow::Kind;
    const bool enabled = !state.stopping;
    std::vector<StatusMenuRow> rows;
    rows.push_back(
        {.kind = Kind::text, .title = state.paused ? "Corvane \u00b7 Paused" : "Corvane \u00b7 Running"});
    if (state.nextResume)
        rows.push_back({.kind = Kind::text, .title = "Next resume: " + shortTime(*state.nextResume)});
    rows.push_back({.kind = Kind::separator});
    rows.push_back({.kind = Kind::command,
                    .title = "Open Dashboard",
                    .action = StatusMenuAction::openDashboard,
                    .enabled = enabled && state.dashboardAvailable});
    rows.push_back({.kind = Kind::command,
                    .title = "Settings\u2026",
                    .action = StatusMenuAction::openSettings,
                    .enabled = enabled && state.dashboardAvailable,
                    .keyEquivalent = ","});
    rows.push_back({.kind = Kind::command,
                    .title = state.paused ? "Resume" : "Pause",
                    .action = StatusMenuAction::togglePause,
                    .enabled = enabled});
    rows.push_back({.kind = Kind::separator});
    rows.push_back({.kind = Kind::command,
                    .title = "Quit Corvane",
                    .action = StatusMenuAction::quit,
                    .enabled = enabled,
                    .keyEquivalent = "q"});
    return rows;
}

} // namespace corvane
