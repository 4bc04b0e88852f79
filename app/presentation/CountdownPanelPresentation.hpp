#pragma once

#include "domain/approval/LivePrompt.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The countdown ring of a row: the countdown runs from `start` (the wall date the prompt was first
// seen) to `end` (its deadline, never before `start`), the span between them and the time left
// taken on the continuous clock, so that a step of the wall clock moves neither.
struct CountdownRing {
    Date start;
    Date end;
    // The share of the countdown still ahead, from 1 (just started) to 0 (over). An empty
    // countdown has nothing ahead.
    double remaining = 0;
    // Whole seconds until the deadline, rounded up, never below 0.
    std::int64_t secondsLeft = 0;
    // secondsLeft as a timer shows it (countdownTimerText): "0:05", "12:00", "1:02:03".
    std::string timeLeft;

    friend bool operator==(const CountdownRing&, const CountdownRing&) = default;
};

// One prompt in the countdown panel.
struct CountdownPanelRow {
    PromptID id;
    std::string summary; // CountdownSummary's, as every countdown shows it
    std::string label;
    std::optional<CountdownRing> ring; // only while the prompt counts down towards a deadline
    // What the summary leaves out of what is approved (CountdownSummary's): "+1 more line",
    // "+3 more lines", or empty.
    std::string more{};
    // The whole command as it is shown for review (CountdownSummary's), so that what is approved
    // can be read to its end before it runs; empty where the summary leaves out nothing.
    std::string wholeCommand{};

    // The line under the summary: the lines left out first, so that no cut of the line hides
    // them, then where the prompt comes from ("+1 more line · Terminal · app").
    std::string caption() const;

    friend bool operator==(const CountdownPanelRow&, const CountdownPanelRow&) = default;
};

// What the countdown panel shows: whether it is on screen, and its rows.
struct CountdownPanelPresentation {
    // The panel lists at most this many prompts; later ones wait for a free row.
    static constexpr std::size_t maximumRows = 3;

    bool shown = false;
    std::vector<CountdownPanelRow> rows;

    friend bool operator==(const CountdownPanelPresentation&, const CountdownPanelPresentation&) = default;
};

// The rows for the counting prompts (in snapshot order) at `now`: the first maximumRows of them.
std::vector<CountdownPanelRow> countdownPanelRows(const std::vector<LivePrompt>& countingPrompts,
                                                  const ClockReading& now);

// The panel for the counting prompts (in snapshot order) at `now`: shown while the user wants the
// panel and something counts, with one row for each of the first maximumRows prompts.
CountdownPanelPresentation countdownPanelPresentation(bool showsCountdownPanel,
                                                      const std::vector<LivePrompt>& countingPrompts,
                                                      const ClockReading& now);

// A row's ring for a prompt in `phase` at `now`; none unless the prompt counts down.
std::optional<CountdownRing> countdownRing(const PromptPhase& phase, const ClockReading& firstSeen,
                                           const ClockReading& now);

// The first moment after `now` at which a row's time left shows one second less; none while no
// row's can.
std::optional<Date> nextCountdownPanelChange(const std::vector<LivePrompt>& countingPrompts,
                                             const ClockReading& now);

} // namespace corvane
