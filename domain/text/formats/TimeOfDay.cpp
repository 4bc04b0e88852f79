#include "domain/text/formats/TimeOfDay.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <cstdlib>
#include <memory>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text {

std::string timeOfDay(Date date, std::string_view locale, const TimeZone& zone) {
    const icu::Locale words(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, words));
    if (!format)
        detail::throwIfFailed(U_MISSING_RESOURCE_ERROR, "the time format");
    format->adoptTimeZone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(detail::stringPiece(zone.identifier))));
    icu::UnicodeString formatted;
    format->format(date.unixSeconds() * 1000.0, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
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
