/*
 * Escapes text byte by byte into an AppleScript literal; bytes of multi-byte UTF-8 characters
 * never equal a quote or backslash.
 */
#include "domain/work/AppleScriptLiteral.hpp"

namespace corvane {

std::string AppleScriptLiteral::quoted(std::string_view text) {
    std::string literal;
    literal.reserve(text.size() + 2);
    literal += '"';
    for (const char byte : text) {
        if (byte == '\\' || byte == '"')
            literal += '\\';
        literal += byte;
    }
    literal += '"';
    return literal;
}

} // namespace corvane
