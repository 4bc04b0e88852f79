/*
 * Derives the tray's title, tool tip, menu rows and next redraw time from one StatusItemState and,
 * where time matters, a clock reading. Nothing is stored between calls, so the same inputs give
 * the same texts. Everything that shows or times the count goes through the prompt with the
 * earliest deadline, which keeps the icon, the tool tip and the redraw in step.
 */
#include "app/presentation/StatusItemPresentation.hpp"

#include "app/presentation/CountdownPanelPresentation.hpp"
#include "app/presentation/CountdownSummary.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "domain/text/NumberText.hpp"

#include <variant>

namespace corvane {
namespace {

// The counting prompt whose deadline comes first; none while nothing counts down.
const LivePrompt* earliestPrompt(const std::vector<LivePrompt>& countingPrompts) {
    // The phase is kept beside the prompt so that each comparison needs no second lookup. The
    // result points into the caller's vector and is valid only as long as that vector is
    // unchanged.
    const LivePrompt* earliest = nullptr;
    const promptPhase::Counting* earliestPhase = nullptr;
    for (const auto& prompt : countingPrompts) {
        const auto* counting = std::get_if<promptPhase::Counting>(&prompt.phase);
        // The strict comparison lets the first prompt in the list win when two deadlines are
        // equal. Prompts in another phase are passed over.
        if (counting != nullptr && (earliestPhase == nullptr ||
                                    counting->deadline.continuous < earliestPhase->deadline.continuous)) {
            earliest = &prompt;
            earliestPhase = counting;
        }
    }
    return earliest;
}

} // namespace

std::vector<std::string> statusAttention(const DashboardPresentation& dashboard) {
    std::vector<std::string> titles;
    for (const DashboardIssue& issue : dashboard.issues)
        titles.push_back(issue.title);
    return titles;
}

std::optional<ClockReading> earliestDeadline(const std::vector<LivePrompt>& countingPrompts) {
    const LivePrompt* earliest = earliestPrompt(countingPrompts);
    if (earliest == nullptr)
        return std::nullopt;
    // std::get cannot throw here, because earliestPrompt returns only prompts whose phase is
    // Counting.
    return std::get<promptPhase::Counting>(earliest->phase).deadline;
}

std::optional<std::int64_t> secondsLeft(const StatusItemState& state, const ClockReading& now) {
    const auto deadline = earliestDeadline(state.countingPrompts);
    if (!deadline)
        return std::nullopt;
    return secondsLeft(*deadline, now);
}

std::string statusTitle(const StatusItemState& state, const ClockReading& now) {
    const auto seconds = secondsLeft(state, now);
    // A count that has reached 0 still has a value and is drawn as "0"; the title is empty only
    // when no prompt counts down.
    return seconds ? text::decimal(*seconds) : std::string();
}

std::string statusLine(const StatusItemState& state) {
    return "Corvane \u00b7 " + std::string(rawValue(state.dashboard));
}

std::string trayToolTip(const StatusItemState& state, const ClockReading& now) {
    std::string toolTip = "Corvane \u2014 " + std::string(rawValue(state.dashboard));
    // The tip has room for the time left as the countdown panel and the overview's card write it.
    if (const auto seconds = secondsLeft(state, now))
        toolTip += " (" + countdownTimerText(*seconds) + ")";
    // This picks the same prompt whose deadline gave the seconds above, so the time and the
    // summary belong together.
    if (const LivePrompt* first = earliestPrompt(state.countingPrompts))
        toolTip += "\n" + CountdownSummary::of(first->prompt).line(trayLineLength);
    for (const std::string& attention : state.attention)
        toolTip += "\n" + attention;
    return toolTip;
}

std::optional<ClockReading> nextStatusChange(const StatusItemState& state, const ClockReading& now) {
    const auto deadline = earliestDeadline(state.countingPrompts);
    if (!deadline)
        return std::nullopt;
    // Only the earliest deadline matters, since it alone decides the number shown. The answer
    // holds for this list of prompts; a different list can have another earliest deadline.
    return nextSecondsLeftChange(*deadline, now);
}

std::vector<StatusMenuRow> statusMenu(const StatusItemState& state,
                                      const std::function<std::string(Date)>& shortTime) {
    using Kind = StatusMenuRow::Kind;
    // While stopping, all four commands are disabled, Quit included. Text rows and separators keep
    // the default of not enabled, as they have no action.
    const bool enabled = !state.stopping;
    std::vector<StatusMenuRow> rows;
    rows.push_back({.kind = Kind::text, .title = statusLine(state)});
    for (const std::string& attention : state.attention)
        rows.push_back({.kind = Kind::text, .title = attention});
    std::size_t shown = 0;
    // The rows follow the order of the list, not that of the deadlines, so the tool tip's prompt
    // need not be the first one here.
    for (const LivePrompt& prompt : state.countingPrompts) {
        if (shown == CountdownPanelPresentation::maximumRows)
            break;
        // A prompt that is not counting is skipped before `shown` grows, so it takes none of the
        // limited places.
        if (!std::holds_alternative<promptPhase::Counting>(prompt.phase))
            continue;
        rows.push_back(
            {.kind = Kind::text, .title = CountdownSummary::of(prompt.prompt).line(trayLineLength)});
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
    // The title changes with `paused` but the action stays togglePause, so whoever handles it has
    // to go by the current state.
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
