#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

// The text with every match of an ICU regular expression replaced by `replacement`, in which
// "$1" stands for the match's first group ("(\d)(st|nd|rd|th)\b" and "$1" turn "Sep 5th" into
// "Sep 5"). Classes such as \d and \b follow Unicode. A pattern that does not compile is a fault
// of the caller and is thrown.
std::string replacingMatches(std::string_view text, std::string_view pattern, std::string_view replacement);

} // namespace corvane::text
