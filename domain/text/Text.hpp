#pragma once

#include "domain/text/Graphemes.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/Utf8.hpp"

#include <string>
#include <string_view>

// The Unicode rules Corvane's code means when it trims, compares, lower-cases or counts the
// characters of a text: "trim" removes Unicode White_Space and line breaks from both ends, "equal"
// is canonical equivalence (the NFC forms compared), "lowercased" is full Unicode lower-casing and
// a "character" is a grapheme cluster (Graphemes.hpp). Every such rule lives here, in one place.
// Including this header gives all of corvane::text; the rules come from ICU, which stays inside
// the .cpp files. Invalid UTF-8 is handled as Utf8.hpp describes.
namespace corvane::text {

// Unicode White_Space: U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
bool isWhitespaceOrNewline(char32_t codePoint) noexcept;

// Unicode "horizontal space" (blank): General_Category Zs plus U+0009 TAB. It is White_Space
// without the vertical controls U+000A–U+000D, U+0085 and the separators U+2028, U+2029.
bool isHorizontalWhitespace(char32_t codePoint) noexcept;

// Unicode control and format characters (General_Category Cc and Cf): the C0 and C1 controls,
// and format marks such as U+200B and U+FEFF.
bool isControlCharacter(char32_t codePoint) noexcept;

// Unicode letters and marks (General_Category L* and M*).
bool isLetterOrMark(char32_t codePoint) noexcept;

// The text with every White_Space code point removed wherever it stands ("a b\nc" gives "abc");
// every other code point keeps its bytes, in order.
std::string withoutWhitespace(std::string_view text);

// The text without its leading and trailing White_Space code points; inner ones stay. Works on
// code points (a combining mark after a leading space stays), and returns the argument's bytes.
std::string trimmed(std::string_view text);

// Canonical equivalence: true when the NFC forms are equal, so "é" (U+00E9) equals "e"+U+0301.
bool canonicallyEqual(std::string_view a, std::string_view b);

// The NFC form of the text: canonicallyEqual(a, b) exactly when canonicalKey(a) == canonicalKey(b),
// so it can key a hash table or map. Text already in NFC comes back unchanged.
std::string canonicalKey(std::string_view text);
// Appends canonicalKey(text) to `key`; ASCII text, its own NFC form, is copied without any
// allocation of its own.
void appendCanonicalKey(std::string& key, std::string_view text);

// Full Unicode lower-casing with the root locale's rules, independent of the process locale:
// "ÀÉÎ" gives "àéî", "İ" (U+0130) gives "i̇" ("i" + U+0307), and a word-final "Σ" gives "ς".
std::string lowercased(std::string_view text);

// Full Unicode upper-casing with the root locale's rules: "straße" gives "STRASSE" and "ǆ" gives
// "Ǆ".
std::string uppercased(std::string_view text);

} // namespace corvane::text
