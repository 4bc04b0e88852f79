#pragma once

namespace corvane::json {

// A digit of the four of a "\u" escape.
inline bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace corvane::json
