#pragma once

#include <functional>
#include <string_view>

// What a text begins and ends with, in characters (grapheme clusters) compared by canonical
// equivalence, and trimming characters of a chosen set from its ends.
namespace corvane::text {

// Which ends of a text a trim works on.
enum class TextEnds { both, leading, trailing };

// The text without the characters at the chosen ends that belong to a set: a character belongs
// when every code point of its cluster satisfies `inSet`, so a space carrying a combining mark
// stays. Returns a view into `text`.
std::string_view trimmedCharacters(std::string_view text, const std::function<bool(char32_t)>& inSet,
                                   TextEnds ends = TextEnds::both);

// Whether the text's first characters, as many as `prefix` has, are canonically equal to
// `prefix`. A prefix that ends inside a character of the text ("e" before "e" + U+0301) does not
// count. The empty prefix begins every text.
bool hasPrefix(std::string_view text, std::string_view prefix);

// The same at the end of the text.
bool hasSuffix(std::string_view text, std::string_view suffix);

} // namespace corvane::text
