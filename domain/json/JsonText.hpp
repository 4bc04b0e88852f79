#pragma once

#include "domain/json/JsonFwd.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::json {

// Deepest nesting of arrays and objects a document may have. Deeper input is refused once the
// parse reaches it, so no reader or decoder can be driven into unbounded recursion by a peer.
inline constexpr std::size_t maximumNestingDepth = 512;

struct ParseOptions {
    // Deepest nesting of arrays and objects read; deeper input throws NestedTooDeeply.
    std::size_t maximumDepth = maximumNestingDepth;
    // Reads the two forms the JSON grammar allows that a document cannot hold as they are, as
    // another program's input may have them: a number beyond the range of a double becomes a text
    // of the number as written, and an escape of half a UTF-16 surrogate pair that has no other
    // half ("\ud83d" alone, as JavaScript writes half an emoji) becomes U+FFFD. Otherwise both
    // are refused as malformed text.
    bool keepUnrepresentable = false;
};

// Parses one JSON document (any value at the top). Malformed text, invalid UTF-8 and nesting
// deeper than maximumNestingDepth throw DecodingError (dataCorrupted); nesting throws its
// NestedTooDeeply.
Json parse(std::string_view text);
Json parse(std::string_view text, const ParseOptions& options);

// The text of the member `key` of the object a JSON text holds, read from the text's beginning as
// far as it is JSON: the text may be cut short, or go wrong, after the member. Nothing when the
// text holds no object, when the member's value is not a text, or when the member does not come
// before the text ends or goes wrong. Only the object's own members count, none of the objects
// inside it; of a key given twice, the last one read counts, as in a document parse().
std::optional<std::string> leadingText(std::string_view text, std::string_view key);

struct WriteOptions {
    // Indented with two spaces and " : " between key and value, one member or element a line,
    // empty containers as an opening bracket, an empty line and the closing bracket.
    bool prettyPrinted = false;
    // Keys of every object in ascending byte order; otherwise the order they were added in.
    bool sortedKeys = false;
    // Write "/" as "\/".
    bool escapeSlashes = false;
    // End the text with one line feed.
    bool finalLineFeed = false;
};

// Writes a document. Whole numbers held as floating point (and within ±2^53) are written without
// a fraction; other floating-point numbers in their shortest round-trip form. A non-finite number
// throws EncodingError.
std::string write(const Json& document, const WriteOptions& options = {});

} // namespace corvane::json
