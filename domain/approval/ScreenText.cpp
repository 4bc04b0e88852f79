/*
 * Splits a session's text into lines without trailing blank ones, then gives its last lines or one
 * line's text without its frame.
 */
#include "domain/approval/ScreenText.hpp"

#include "domain/approval/detail/ScreenReading.hpp"

namespace corvane {

ScreenText::ScreenText(std::string_view text) {
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // CR LF is one line feed
        if (text[i] == '\n') {
            lines.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(text[i]);
        }
    }
    // The text after the last line feed has not been stored yet; when it is empty, the loop below
    // drops it again.
    lines.push_back(std::move(current));
    while (!lines.empty() && screenReading::trimmedWhitespace(lines.back()).empty())
        lines.pop_back();
}

std::span<const std::string> ScreenText::tail(std::size_t count) const {
    const std::span<const std::string> all(lines);
    // Asking a span for more elements than it holds is undefined, hence the cap.
    return all.last(std::min(count, all.size()));
}

std::string ScreenText::content(std::string_view line) {
    using namespace screenReading;
    return std::string(
        text::trimmedCharacters(line, [](char32_t c) { return isWhitespace(c) || isBoxCharacter(c); }));
}

} // namespace corvane
