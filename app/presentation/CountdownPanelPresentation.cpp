/*
 * Builds the countdown panel from the counting prompts and a clock reading. Rows and the next
 * moment of change both go through the same cut to the panel's row limit, so a prompt without a
 * row never causes a refresh. Each row joins the prompt's summary texts with a ring worked out
 * from its phase; nothing is kept between calls.
 */
#include "app/presentation/CountdownPanelPresentation.hpp"

#include "app/presentation/CountdownSummary.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/ShownText.hpp"

#include <algorithm>
#include <span>

namespace corvane {
namespace {

// The prompts the panel has rows for.
std::span<const LivePrompt> shownPrompts(const std::vector<LivePrompt>& countingPrompts) {
    // The span's first() requires a count no larger than its size, hence the minimum. The span
    // refers to the caller's vector and must not outlive it.
    return std::span(countingPrompts)
        .first(std::min(countingPrompts.size(), CountdownPanelPresentation::maximumRows));
}

} // namespace

std::string CountdownPanelRow::caption() const {
    if (more.empty())
        return label;
    // With no label the line is the left-out count alone, so no separator is left dangling.
    return label.empty() ? more : more + " \u00b7 " + label;
}

std::optional<CountdownRing> countdownRing(const PromptPhase& phase, const ClockReading& firstSeen,
                                           const ClockReading& now) {
    const auto* counting = std::get_if<promptPhase::Counting>(&phase);
    if (counting == nullptr)
        return std::nullopt;
    // A deadline before the first sighting would give a negative length; 0 keeps the ring's end
    // from falling before its start.
    const double length = std::max(counting->deadline.secondsSince(firstSeen), 0.0);
    // An empty countdown skips the division by zero. With a deadline 10 seconds after the first
    // sighting and now 4 seconds after it, this is 6 / 10 = 0.6; once the deadline has passed, the
    // clamp holds it at 0.
    const double remaining =
        length > 0 ? std::clamp(counting->deadline.secondsSince(now) / length, 0.0, 1.0) : 0.0;
    // The time left runs to the deadline itself, even one set before the prompt was seen.
    const std::int64_t seconds = secondsLeft(counting->deadline, now);
    CountdownRing ring{.start = firstSeen.date,
                       .end = firstSeen.date.advanced(length),
                       .remaining = remaining,
                       .secondsLeft = seconds,
                       .timeLeft = countdownTimerText(seconds)};
    return ring;
}

std::vector<CountdownPanelRow> countdownPanelRows(const std::vector<LivePrompt>& countingPrompts,
                                                  const ClockReading& now) {
    std::vector<CountdownPanelRow> rows;
    for (const LivePrompt& live : shownPrompts(countingPrompts)) {
        // The summary is a local copy, so its three texts can be moved into the row, each of them
        // once.
        CountdownSummary approved = CountdownSummary::of(live.prompt);
        rows.push_back(CountdownPanelRow{.id = live.id(),
                                         .summary = std::move(approved.summary),
                                         .label = shownText(live.prompt.label),
                                         .ring = countdownRing(live.phase, live.firstSeen, now),
                                         .more = std::move(approved.more),
                                         .wholeCommand = std::move(approved.wholeCommand)});
    }
    return rows;
}

std::optional<Date> nextCountdownPanelChange(const std::vector<LivePrompt>& countingPrompts,
                                             const ClockReading& now) {
    std::optional<Date> next;
    for (const LivePrompt& live : shownPrompts(countingPrompts)) {
        const auto* counting = std::get_if<promptPhase::Counting>(&live.phase);
        if (counting == nullptr)
            continue;
        // Each ring changes at its own moment, so the earliest one is kept; a prompt with no
        // further change adds nothing.
        if (const auto change = nextSecondsLeftChange(counting->deadline, now))
            next = earliest(next, change->date);
    }
    return next;
}

CountdownPanelPresentation countdownPanelPresentation(bool showsCountdownPanel,
                                                      const std::vector<LivePrompt>& countingPrompts,
                                                      const ClockReading& now) {
    // The rows are filled in even when the panel is switched off, so a caller must go by shown and
    // not by whether there are rows.
    return CountdownPanelPresentation{.shown = showsCountdownPanel && !countingPrompts.empty(),
                                      .rows = countdownPanelRows(countingPrompts, now)};
}

} // namespace corvane
