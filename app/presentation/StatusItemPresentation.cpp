#include "app/presentation/StatusItemPresentation.hpp"

#include "app/presentation/CountdownPanelPresentation.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "domain/text/NumberText.hpp"

#include <variant>

namespace corvane {
namespace {

// The counting prompt whose deadline comes first; none while nothing counts down.
const LivePrompt* earliestPrompt(const std::vector<LivePrompt>& countingPrompts) {
    const LivePrompt* earliest = nullptr;
    const promptPhase::Counting* earliestPhase = nullptr;
    for (const auto& prompt : countingPrompts) {
        const auto* counting = std::get_if<promptPhase::Counting>(&prompt.phase);
        if (counting != nullptr && (earliestPhase == nullptr ||
                                    counting->deadline.continuous < earliestPhase->deadline.continuous)) {
            earliest = &prompt;
            earliestPhase = counting;
        }
    }
    return earliest;
}

} // namespace

StatusAttention statusAttention(const DashboardPresentation& dashboard) {
    StatusAttention attention;
    for (const DashboardIssue& issue : dashboard.issues)
        attention.titles.push_back(issue.title);
    if (attention.titles.empty() && dashboard.state == DashboardState::attention)
        attention.titles.emplace_back(rawValue(DashboardState::attention));
    attention.needed = !attention.titles.empty();
    return attention;
}

std::optional<ClockReading> earliestDeadline(const std::vector<LivePrompt>& countingPrompts) {
    const LivePrompt* earliest = earliestPrompt(countingPrompts);
    if (earliest == nullptr)
        return std::nullopt;
    return std::get<promptPhase::Counting>(earliest->phase).deadline;
}

StatusIcon statusIcon(const StatusItemState& state) {
    if (state.paused)
        return StatusIcon::paused;
    if (earliestDeadline(state.countingPrompts))
        return StatusIcon::counting;
    if (state.needsAttention)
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
    std::string toolTip = title.empty() ? statusToolTip(state) : statusToolTip(state) + " (" + title + " s)";
    if (const LivePrompt* first = earliestPrompt(state.countingPrompts))
        toolTip += "\n" + summaryWithMore(first->prompt, trayLineLength);
    for (const std::string& attention : state.attention)
        toolTip += "\n" + attention;
    return toolTip;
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
    for (const std::string& attention : state.attention)
        rows.push_back({.kind = Kind::text, .title = attention});
    std::size_t shown = 0;
    for (const LivePrompt& prompt : state.countingPrompts) {
        if (shown == CountdownPanelPresentation::maximumRows)
            break;
        if (!std::holds_alternative<promptPhase::Counting>(prompt.phase))
            continue;
        rows.push_back({.kind = Kind::text, .title = summaryWithMore(prompt.prompt, trayLineLength)});
        ++shown;
    }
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
