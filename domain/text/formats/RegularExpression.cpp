/*
 * Compiles an ICU pattern, replaces its matches in a text and returns UTF-8, compiling anew on
 * each call.
 */
#include "domain/text/formats/RegularExpression.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <memory>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace corvane::text {

std::string replacingMatches(std::string_view text, std::string_view pattern, std::string_view replacement) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(detail::stringPiece(pattern)), 0, status));
    detail::throwIfFailed(status, "a regular expression");
    // The matcher refers to this string without copying it, so it must be a named object that
    // outlives the matcher.
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(detail::stringPiece(text));
    const std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(input, status));
    detail::throwIfFailed(status, "a regular expression");
    // A group number the pattern does not have, such as "$9" with two groups, makes the
    // replacement fail.
    const icu::UnicodeString replaced =
        matcher->replaceAll(icu::UnicodeString::fromUTF8(detail::stringPiece(replacement)), status);
    detail::throwIfFailed(status, "a regular-expression replacement");
    std::string result;
    replaced.toUTF8String(result);
    return result;
}

} // namespace corvane::text
