#pragma once

#include <string>
#include <string_view>

namespace corvane {

// AppleScript string literals for text placed into script source.
struct AppleScriptLiteral {
    // The text between double quotes, each backslash doubled and each double quote preceded by a
    // backslash; every other character, control characters included, passes unchanged. The text
    // is escaped byte by byte, so a quote followed by a combining mark is escaped as well and no
    // text can end the literal early.
    static std::string quoted(std::string_view text);
};

} // namespace corvane
