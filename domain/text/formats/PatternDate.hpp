#pragma once

#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <optional>
#include <string_view>

namespace corvane::text {

// The instant that `text` names when it is read as a whole with an ICU date pattern
// ("MMM d, yyyy h:mm a") in a locale's words ("en_US_POSIX"), on the Gregorian calendar in
// `zone`, with lenient parsing off. Nothing when the text, or any part of it, does not match.
std::optional<Date> parsePatternDate(std::string_view text, std::string_view pattern, std::string_view locale,
                                     const TimeZone& zone);

} // namespace corvane::text
