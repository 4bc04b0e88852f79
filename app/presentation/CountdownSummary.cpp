#include "app/presentation/CountdownSummary.hpp"

#include "app/presentation/ShownText.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {
namespace {

// "+1 more line", "+2 more lines": the lines of what is approved that a summary leaves out; empty
// when it leaves out none.
std::string moreLinesText(const std::optional<std::size_t>& moreLines) {
    if (!moreLines || *moreLines == 0)
        return {};
    return "+" + text::decimalCount(*moreLines) + (*moreLines == 1 ? " more line" : " more lines");
}

} // namespace

CountdownSummary CountdownSummary::of(const AgentPrompt& prompt) {
    return CountdownSummary{.summary = shownText(prompt.summary), .more = moreLinesText(prompt.moreLines)};
}

std::string CountdownSummary::line(std::size_t longest) const {
    std::string shown = text::shortened(summary, longest);
    if (!more.empty())
        shown += " \u00b7 " + more;
    return shown;
}

} // namespace corvane
