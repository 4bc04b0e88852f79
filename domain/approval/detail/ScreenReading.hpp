#pragma once

#include "domain/text/Affixes.hpp"
#include "domain/text/Text.hpp"

#include <ranges>
#include <string>
#include <string_view>

// Internal to domain/approval: how the screen matchers read terminal screens.
namespace corvane::screenReading {

// Space, tab and the other horizontal spaces; line breaks are not among them.
inline bool isWhitespace(char32_t c) {
    return text::isHorizontalWhitespace(c);
}

// The side walls and corners of the boxes agents draw around prompts.
inline bool isBoxCharacter(char32_t c) {
    constexpr std::u32string_view box = U"│┃║|╭╮╰╯┌┐└┘";
    return box.find(c) != std::u32string_view::npos;
}

inline std::string_view trimmedWhitespace(std::string_view line) {
    return text::trimmedCharacters(line, isWhitespace);
}

// The lines joined with `separator` between them.
template <std::ranges::input_range Lines>
std::string joined(const Lines& lines, std::string_view separator) {
    std::string text;
    bool first = true;
    for (const auto& line : lines) {
        if (!first)
            text += separator;
        text += line;
        first = false;
    }
    return text;
}

} // namespace corvane::screenReading
