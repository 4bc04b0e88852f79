#pragma once

#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <string>
#include <string_view>

namespace corvane::text {

// How much of a date or a time a styled date shows, as the locale writes it.
enum class DateStyle { none, shortStyle, medium, longStyle };

// The date in `zone`, with its date part and time part in the locale's styles (an ICU locale id,
// "en_US"): medium date and short time give "Jan 31, 2025, 9:15 AM" in en_US.
std::string styledDate(Date date, DateStyle dateStyle, DateStyle timeStyle, std::string_view locale,
                       const TimeZone& zone);

// The date in `zone` with the fields of an ICU skeleton, ordered and punctuated as the locale
// does: "MMMdjmm" gives "Jan 31, 9:15 AM" in en_US and "31. Jan., 09:15" in de_DE.
std::string skeletonDate(Date date, std::string_view skeleton, std::string_view locale, const TimeZone& zone);

// Whether `text` contains `search`, letter case ignored under the locale's rules; an empty search
// is contained in every text.
bool containsIgnoringCase(std::string_view text, std::string_view search, std::string_view locale);

} // namespace corvane::text
