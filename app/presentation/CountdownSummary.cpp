/*
 * Words a prompt or a recorded activity entry for display: both public overloads pass their
 * summary and optional whole command to one private function, so the two read alike. Without a
 * whole command, the count and the command text stay empty.
 */
#include "app/presentation/CountdownSummary.hpp"

#include "app/presentation/ShownText.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"

namespace corvane {

CountdownSummary CountdownSummary::of(const AgentPrompt& prompt) {
    return of(prompt.summary, prompt.wholeCommand);
}

CountdownSummary CountdownSummary::of(const ActivityEntry& entry) {
    return of(entry.summary, entry.wholeCommand);
}

CountdownSummary CountdownSummary::of(const std::string& summary, const std::optional<WholeCommand>& whole) {
    return CountdownSummary{.summary = shownText(summary),
                            .more = moreLinesText(whole ? whole->moreLines : 0),
                            .wholeCommand = whole ? wholeCommandText(*whole) : std::string()};
}

std::string CountdownSummary::moreLinesText(std::size_t lines) {
    if (lines == 0)
        return {};
    return "+" + text::decimalCount(lines) + (lines == 1 ? " more line" : " more lines");
}

std::string CountdownSummary::wholeCommandText(const WholeCommand& whole) {
    std::string shown = shownText(whole.text, LineFeeds::kept);
    // A value here means the text was cut, even when it is 0: the cut then fell in the last line,
    // and only the ellipsis is added. With 12, a new line "+12 more lines" follows it.
    if (whole.linesAfterCut) {
        shown += "\u2026";
        if (const std::string more = moreLinesText(*whole.linesAfterCut); !more.empty())
            shown += "\n" + more;
    }
    return shown;
}

std::string CountdownSummary::line(std::size_t longest) const {
    // The limit applies to the summary alone, so the finished line can be longer than it.
    std::string shown = text::shortened(summary, longest);
    if (!more.empty())
        shown += " \u00b7 " + more;
    return shown;
}

} // namespace corvane
