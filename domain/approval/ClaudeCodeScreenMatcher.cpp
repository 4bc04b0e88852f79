#include "domain/approval/ClaudeCodeScreenMatcher.hpp"

#include "domain/approval/detail/ScreenReading.hpp"
#include "domain/approval/detail/SummaryLength.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {
namespace {

// How far above a line the matcher looks for the next part of the box.
constexpr std::size_t optionReach = 10;  // from the trailer to the "1." option
constexpr std::size_t questionReach = 4; // from the option to the question
constexpr std::size_t contextReach = 12; // from the question up through the request it is about

// A box's top line is at least this long when it is drawn with rule characters only.
constexpr std::size_t shortestRule = 8;

bool isOptionMarker(char32_t c) {
    return c == U'❯' || c == U'>' || c == U'›' || c == U' ';
}
bool isRuleCharacter(char32_t c) {
    return c == U'─' || c == U'━' || c == U'═' || c == U'-';
}

std::size_t below(std::size_t line, std::size_t reach) {
    return line > reach ? line - reach : 0;
}

// A window line as the matcher searches it. Tool output (a line starting with "⎿") never belongs
// to the box, whatever it says.
std::string searchText(std::string_view line) {
    if (text::hasPrefix(screenReading::trimmedWhitespace(line), "⎿"))
        return {};
    return ScreenText::content(line);
}

// The top edge of a box, or a horizontal rule, which closes the context above a question.
bool isBoundary(std::string_view line) {
    const std::string_view trimmed = screenReading::trimmedWhitespace(line);
    if (text::hasPrefix(trimmed, "╭") || text::hasPrefix(trimmed, "┌") || text::hasPrefix(trimmed, "╔"))
        return true;
    return text::graphemeCount(trimmed) >= shortestRule &&
           text::trimmedCharacters(trimmed, isRuleCharacter).empty();
}

// The contents of the lines above the question that describe the request. Within a box (or
// below a rule) they are the whole block up to the boundary; without one, the paragraph that
// ends just above the question.
std::vector<std::string> contextLines(std::span<const std::string> window, std::size_t question) {
    const std::size_t lowest = below(question, contextReach);
    std::optional<std::size_t> boundary;
    for (std::size_t line = question; line-- > lowest;) {
        if (isBoundary(window[line])) {
            boundary = line;
            break;
        }
    }
    std::size_t first = lowest;
    bool closed = false;
    if (boundary) {
        first = *boundary + 1;
        closed = true;
    } else if (question > contextReach) {
        closed = isBoundary(window[question - contextReach - 1]);
    }

    std::vector<std::string> lines;
    for (std::size_t line = first; line < question; ++line)
        lines.push_back(ScreenText::content(window[line]));
    if (!closed) {
        const auto lastEmpty = std::ranges::find_if(lines.rbegin(), lines.rend(), &std::string::empty);
        lines.erase(lines.begin(), lastEmpty.base());
    }
    return lines;
}

} // namespace

std::optional<ScreenMatch> ClaudeCodeScreenMatcher::match(const ScreenText& screen) const {
    const std::span<const std::string> window = screen.tail(tailLines);
    if (window.empty())
        return std::nullopt;
    std::vector<std::string> search;
    search.reserve(window.size());
    for (const auto& line : window)
        search.push_back(searchText(line));

    // The trailer: the bottom-most "Esc to cancel", with room above it for the box.
    std::optional<std::size_t> trailerLine;
    for (std::size_t line = window.size(); line-- > 0;) {
        if (text::hasPrefix(search[line], trailer)) {
            trailerLine = line;
            break;
        }
    }
    if (!trailerLine || *trailerLine == 0)
        return std::nullopt;
    const std::size_t t = *trailerLine;

    // The first option, "1." or "1)", possibly behind the selection marker.
    std::optional<std::size_t> optionLine;
    for (std::size_t line = t; line-- > below(t, optionReach);) {
        const std::string_view option = text::trimmedCharacters(search[line], isOptionMarker);
        if (text::hasPrefix(option, "1.") || text::hasPrefix(option, "1)")) {
            optionLine = line;
            break;
        }
    }
    if (!optionLine || *optionLine == 0)
        return std::nullopt;
    const std::size_t o = *optionLine;

    // The question: Claude Code's own words make it a command prompt; any other question is one
    // the matcher does not recognise.
    std::optional<std::size_t> questionLine;
    PromptFamily family = PromptFamily::command;
    for (std::size_t line = o; line-- > below(o, questionReach);) {
        if (text::hasPrefix(search[line], question)) {
            questionLine = line;
            break;
        }
    }
    if (!questionLine) {
        family = PromptFamily::unrecognized;
        for (std::size_t line = o; line-- > below(o, questionReach);) {
            if (text::hasSuffix(search[line], "?")) {
                questionLine = line;
                break;
            }
        }
    }
    if (!questionLine)
        return std::nullopt;
    const std::size_t q = *questionLine;

    const std::vector<std::string> context = contextLines(window, q);
    std::vector<std::string> requestLines;
    std::ranges::copy_if(context, std::back_inserter(requestLines),
                         [](const auto& line) { return !line.empty(); });

    std::vector<std::string> identity = requestLines;
    for (std::size_t line = q; line <= t; ++line) {
        if (auto content = ScreenText::content(window[line]); !content.empty())
            identity.push_back(std::move(content));
    }

    if (requestLines.size() > 2)
        requestLines.resize(2);
    const std::string summary =
        requestLines.empty() ? ScreenText::content(window[q]) : screenReading::joined(requestLines, ": ");

    // The box as shown, from its first context line down to the trailer.
    const std::size_t top = q - context.size();
    const std::string shownText = screenReading::joined(window.subspan(top, t + 1 - top), "\n");
    const std::string_view marker =
        text::trimmedCharacters(shownText, text::isWhitespaceOrNewline, text::TextEnds::trailing);

    return ScreenMatch{
        .family = family,
        .identity = screenReading::joined(identity, "\n"),
        .summary = limitedSummary(summary),
        .keys = keys_,
        .confirmMarkers = {std::string(marker)},
        .confirmTailLines = static_cast<int>(tailLines),
    };
}

} // namespace corvane
