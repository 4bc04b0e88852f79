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

// The ICU id of the locale that the user's time formats follow, read afresh on every call from
// the POSIX variables LC_ALL, LC_TIME and LANG, the first one set and not empty: "de_DE.UTF-8"
// gives "de_DE"; "C", "POSIX" and none at all give "en_US_POSIX".
std::string currentTimeLocale();

} // namespace corvane::text
