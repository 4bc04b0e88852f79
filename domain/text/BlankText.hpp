#pragma once

#include "domain/text/Text.hpp"

#include <string_view>

namespace corvane::text {

// Whether nothing is left of the text once trimmed: empty, or only White_Space code points.
inline bool isBlank(std::string_view text) {
    return trimmed(text).empty();
}

} // namespace corvane::text
