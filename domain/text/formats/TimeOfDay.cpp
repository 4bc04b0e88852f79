#include "domain/text/formats/TimeOfDay.hpp"

#include "domain/text/formats/DateFormatCache.hpp"

#include <cstdlib>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text {

std::string timeOfDay(Date date, std::string_view locale, const TimeZone& zone) {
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

std::string currentTimeLocale() {
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0')
            continue;
        // "language_TERRITORY.codeset@modifier": ICU takes the part before the codeset.
        std::string_view posix(value);
        posix = posix.substr(0, posix.find_first_of(".@"));
        if (posix.empty() || posix == "C" || posix == "POSIX")
            break;
        return std::string(posix);
    }
    return "en_US_POSIX";
}

} // namespace corvane::text
