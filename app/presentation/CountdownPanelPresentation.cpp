#include "app/presentation/CountdownPanelPresentation.hpp"

#include "app/presentation/SecondsLeft.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <span>

namespace corvane {
namespace {

// "7" becomes "07": seconds and minutes after a colon.
std::string twoDigits(std::int64_t value) {
    return (value < 10 ? "0" : "") + text::decimal(value);
}

} // namespace

std::string moreLinesText(const std::optional<std::size_t>& moreLines) {
    if (!moreLines || *moreLines == 0)
        return {};
    return "+" + text::decimalCount(*moreLines) + (*moreLines == 1 ? " more line" : " more lines");
}

std::string summaryWithMore(const AgentPrompt& prompt, std::size_t longest) {
    std::string line = text::shortened(prompt.summary, longest);
    if (const std::string more = moreLinesText(prompt.moreLines); !more.empty())
        line += " \u00b7 " + more;
    return line;
}

std::string CountdownPanelRow::caption() const {
    if (more.empty())
        return label;
    return label.empty() ? more : more + " \u00b7 " + label;
}

std::string countdownTimerText(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = seconds / 60 % 60;
    const std::string tail = ":" + twoDigits(seconds % 60);
    if (hours > 0)
        return text::decimal(hours) + ":" + twoDigits(minutes) + tail;
    return text::decimal(minutes) + tail;
}

std::optional<CountdownRing> countdownRing(const PromptPhase& phase, const ClockReading& firstSeen,
                                           const ClockReading& now) {
    const auto* counting = std::get_if<promptPhase::Counting>(&phase);
    if (counting == nullptr)
        return std::nullopt;
    const double length = std::max(counting->deadline.secondsSince(firstSeen), 0.0);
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
    const std::size_t count = std::min(countingPrompts.size(), CountdownPanelPresentation::maximumRows);
    for (const LivePrompt& live : std::span(countingPrompts).first(count)) {
        rows.push_back(CountdownPanelRow{.id = live.id(),
                                         .summary = live.prompt.summary,
                                         .label = live.prompt.label,
                                         .ring = countdownRing(live.phase, live.firstSeen, now),
                                         .more = moreLinesText(live.prompt.moreLines)});
    }
    return rows;
}

CountdownPanelPresentation countdownPanelPresentation(bool showsCountdownPanel,
                                                      const std::vector<LivePrompt>& countingPrompts,
                                                      const ClockReading& now) {
    return CountdownPanelPresentation{.shown = showsCountdownPanel && !countingPrompts.empty(),
                                      .rows = countdownPanelRows(countingPrompts, now)};
}

} // namespace corvane
