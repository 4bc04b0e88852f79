#pragma once

#include <string_view>
#include <vector>

namespace corvane::text {

// The pieces of the text between occurrences of `separator`, keeping empty ones: a leading,
// trailing or doubled separator gives an empty piece, and the empty text gives one empty piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator);

} // namespace corvane::text
