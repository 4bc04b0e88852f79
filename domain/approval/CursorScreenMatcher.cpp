#include "domain/approval/CursorScreenMatcher.hpp"

#include "domain/approval/detail/ScreenReading.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>

namespace corvane {
namespace {

constexpr std::size_t tailLines = 30;
// The trailer stands at most this many lines below the question.
constexpr std::size_t trailerReach = 8;
// Lines above the question that belong to the prompt's identity (the command and its heading).
constexpr std::size_t identityReach = 3;

constexpr std::string_view banner = "Cursor Agent";
constexpr std::string_view usageLimit = "Usage limit reached";
constexpr std::string_view trailer = "y to approve · Esc to cancel";

// The contents of the screen's last lines.
std::vector<std::string> windowContents(const ScreenText& screen) {
    std::vector<std::string> contents;
    for (const auto& line : screen.tail(tailLines))
        contents.push_back(ScreenText::content(line));
    return contents;
}

bool anyBeginsWith(const std::vector<std::string>& contents, std::string_view prefix) {
    return std::ranges::any_of(contents,
                               [&](const auto& content) { return text::hasPrefix(content, prefix); });
}

// The bottom-most line whose content is one of `texts`.
std::optional<std::size_t> lastLineEqualTo(const std::vector<std::string>& contents,
                                           std::initializer_list<std::string_view> texts) {
    for (std::size_t line = contents.size(); line-- > 0;) {
        if (std::ranges::any_of(texts,
                                [&](auto text) { return text::canonicallyEqual(contents[line], text); })) {
            return line;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<ScreenMatch> CursorScreenMatcher::match(const ScreenText& screen) const {
    const std::vector<std::string> contents = windowContents(screen);
    if (!anyBeginsWith(contents, banner))
        return std::nullopt;
    const auto question = lastLineEqualTo(contents, {"Run this command?", "Allow this command?"});
    const auto trailerLine = lastLineEqualTo(contents, {trailer});
    // Only the newest question counts; a trailer above it belongs to an older prompt.
    if (!question || !trailerLine || *trailerLine <= *question || *trailerLine > *question + trailerReach) {
        return std::nullopt;
    }
    const std::size_t q = *question;
    const std::size_t top = q > identityReach ? q - identityReach : 0;
    const std::string identity =
        screenReading::joined(std::span(contents).subspan(top, *trailerLine + 1 - top), "\n");
    return ScreenMatch{
        .family = qualified_ ? PromptFamily::command : PromptFamily::unrecognized,
        .identity = identity,
        .summary = contents[q > 0 ? q - 1 : 0], // the command, just above the question
        .keys = KeySequence{"y", false},
        .confirmMarkers = {identity},
        .confirmTailLines = static_cast<int>(tailLines),
    };
}

std::optional<std::vector<std::string>> CursorScreenMatcher::continuationMarkers(const ScreenText& screen,
                                                                                 bool qualified) {
    if (!qualified)
        return std::nullopt;
    const std::vector<std::string> contents = windowContents(screen);
    if (contents.empty() || !anyBeginsWith(contents, banner) || !anyBeginsWith(contents, usageLimit)) {
        return std::nullopt;
    }
    // The agent's input prompt, with nothing typed after it.
    const std::string_view input = screenReading::trimmedWhitespace(contents.back());
    if (!text::canonicallyEqual(input, "›") && !text::canonicallyEqual(input, "❯"))
        return std::nullopt;
    return std::vector<std::string>{screenReading::joined(contents, "\n")};
}

} // namespace corvane
