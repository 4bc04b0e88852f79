/*
 * Writes a date's time of day through DateFormatCache, building the locale's medium time format on
 * a key's first use in a thread.
 */
#include "domain/text/formats/TimeOfDay.hpp"

#include "domain/text/formats/DateFormatCache.hpp"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text {

std::string timeOfDay(Date date, std::string_view locale, const TimeZone& zone) {
    // For en_US the key is "time en_US"; the cache handles the zone separately.
    std::string key = "time ";
    key += locale;
    return detail::DateFormatCache::format(
        key,
        [&] {
            return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(
                icu::DateFormat::kMedium, icu::Locale(std::string(locale).c_str())));
        },
        date, zone);
}

} // namespace corvane::text
