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

// The first instant later than `after` at which the wall clock in `zone` shows the time of day
// that `text` names when it is read as a whole with an ICU pattern of a time without a date
// ("h:mm a"), as parsePatternDate reads it: on the day of `after` in the zone, else on the next
// day. Nothing when the text, or any part of it, does not match.
std::optional<Date> parseNextTimeOfDay(std::string_view text, std::string_view pattern,
                                       std::string_view locale, const TimeZone& zone, Date after);

} // namespace corvane::text
