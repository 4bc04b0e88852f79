/*
 * Describes how the text read back from a composer differs from the message expected there, using
 * counts and true-or-false results and never the texts themselves. Both texts are converted to
 * UTF-16 for the counts, while the equality tests try the expected text as it is and with typical
 * line-break changes.
 */
#include "domain/cursor/CursorDraftEvidence.hpp"

#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <ranges>
#include <vector>

namespace corvane {
namespace {

std::u16string utf16(std::string_view text) {
    std::u16string units;
    for (const char32_t codePoint : text::CodePointView(text)) {
        if (codePoint > 0xFFFF) {
            // Code points above 0xFFFF take two units: U+1F600 leaves 0xF600, giving 0xD83D and
            // 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(codePoint));
        }
    }
    return units;
}

std::string replacingLineFeeds(std::string_view text, char replacement) {
    std::string result(text);
    std::ranges::replace(result, '\n', replacement);
    return result;
}

std::string flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

std::string CursorDraftEvidence::summary(std::string_view expected, std::string_view actual) {
    const std::u16string expectedUnits = utf16(expected);
    const std::u16string actualUnits = utf16(actual);
    // Counts equal leading units, so it can stop between the two halves of a surrogate pair.
    const auto common = std::ranges::mismatch(expectedUnits, actualUnits).in1 - expectedUnits.begin();
    const auto equals = [&](std::string_view candidate) { return text::canonicallyEqual(candidate, actual); };
    // For expected "a\nb" and actual "a b" this gives units 3/3, common prefix 1, LF 1/0, and only
    // "LF to space" true.
    return "exact " + flag(equals(expected)) + ", units " + text::decimalCount(expectedUnits.size()) + "/" +
           text::decimalCount(actualUnits.size()) + ", common prefix " +
           text::decimalCount(static_cast<std::size_t>(common)) + ", LF " +
           text::decimalCount(static_cast<std::size_t>(std::ranges::count(expectedUnits, u'\n'))) + "/" +
           text::decimalCount(static_cast<std::size_t>(std::ranges::count(actualUnits, u'\n'))) +
           ", actual CR " +
           text::decimalCount(static_cast<std::size_t>(std::ranges::count(actualUnits, u'\r'))) +
           ", LF to space " + flag(equals(replacingLineFeeds(expected, ' '))) + ", LF to CR " +
           flag(equals(replacingLineFeeds(expected, '\r'))) + ", plus LF " +
           flag(equals(std::string(expected) + "\n"));
}

} // namespace corvane
