#pragma once

#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <string>
#include <string_view>

namespace corvane::text {

// The time of day of `date` in `zone`, in the medium time style of `locale` (an ICU locale id,
// "en_US", "de_DE"), without a date: "3:04:05 PM" in en_US ICU 72 writes U+202F before "PM",
// "15:04:05" in de_DE.
std::string timeOfDay(Date date, std::string_view locale, const TimeZone& zone);

} // namespace corvane::text
