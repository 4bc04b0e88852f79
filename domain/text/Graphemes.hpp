#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Extended grapheme clusters (Unicode UAX #29, by ICU): what a reader sees as one character,
// such as "e" + U+0301, a flag made of two regional indicators, or a family emoji joined by
// U+200D. Wherever Corvane counts or cuts "characters" (a length limit, a shortened summary) it
// counts these, unless a wire format counts UTF-16 units (see utf16Length in Utf8.hpp), so that
// a cut never splits what the reader sees as one character. Invalid UTF-8 is read as U+FFFD
// (see Utf8.hpp); the functions that return parts of the text return its exact bytes. All of
// them may be called from any thread.
namespace corvane::text {

// Number of grapheme clusters in the text.
std::size_t graphemeCount(std::string_view text);

// The first `count` grapheme clusters, cut at a cluster boundary so that no emoji sequence or
// combining sequence is split; the whole text when it has no more than `count` clusters.
std::string graphemePrefix(std::string_view text, std::size_t count);

// The longest beginning of the text made of whole grapheme clusters that takes at most
// `maximumBytes` bytes; the whole text when it is no longer. Only the clusters up to the cut are
// looked at, however long the text.
std::string graphemePrefixWithinBytes(std::string_view text, std::size_t maximumBytes);

// The text itself when it has at most `maximum` grapheme clusters; otherwise its first
// `maximum` - 1 clusters followed by "…" (U+2026), `maximum` clusters in all. Only the clusters up
// to the cut are looked at, however long the text. `maximum` must be at least 1.
std::string shortened(std::string text, std::size_t maximum);

// The grapheme clusters in order; they are views into `text`, which must outlive them, and
// together they are exactly `text`.
std::vector<std::string_view> graphemes(std::string_view text);

} // namespace corvane::text
