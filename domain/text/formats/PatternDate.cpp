#include "domain/text/formats/PatternDate.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <memory>
#include <string>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/parsepos.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text {
namespace {

std::unique_ptr<icu::GregorianCalendar> calendarIn(const TimeZone& zone, const icu::Locale& words) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(detail::stringPiece(zone.identifier))),
        words, status);
    detail::throwIfFailed(status, "the Gregorian calendar");
    return calendar;
}

// The pattern's strict format in the locale's words, on the Gregorian calendar in `zone`.
std::unique_ptr<icu::SimpleDateFormat> strictFormat(std::string_view pattern, const icu::Locale& words,
                                                    const TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(detail::stringPiece(pattern)), words, status);
    detail::throwIfFailed(status, "the date pattern");
    format->adoptCalendar(calendarIn(zone, words).release());
    // Also turns off the whitespace and numeric leniencies of parsing.
    format->setLenient(false);
    return format;
}

// The milliseconds since 1970 that the whole text names; nothing when any part does not match.
std::optional<UDate> parsedWhole(const icu::SimpleDateFormat& format, std::string_view text) {
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(detail::stringPiece(text));
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return milliseconds;
}

} // namespace

std::optional<Date> parsePatternDate(std::string_view text, std::string_view pattern, std::string_view locale,
                                     const TimeZone& zone) {
    const icu::Locale words(std::string(locale).c_str());
    const std::optional<UDate> milliseconds = parsedWhole(*strictFormat(pattern, words, zone), text);
    if (!milliseconds)
        return std::nullopt;
    return Date::fromUnixSeconds(*milliseconds / 1000.0);
}

std::optional<Date> parseNextTimeOfDay(std::string_view text, std::string_view pattern,
                                       std::string_view locale, const TimeZone& zone, Date after) {
    const icu::Locale words(std::string(locale).c_str());
    // Read in UTC, the clock time comes back unchanged in the fields of that day.
    const TimeZone utc{"UTC"};
    const std::optional<UDate> clockTime = parsedWhole(*strictFormat(pattern, words, utc), text);
    if (!clockTime)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::GregorianCalendar> reading = calendarIn(utc, words);
    reading->setTime(*clockTime, status);
    const int32_t hour = reading->get(UCAL_HOUR_OF_DAY, status);
    const int32_t minute = reading->get(UCAL_MINUTE, status);
    const int32_t second = reading->get(UCAL_SECOND, status);
    detail::throwIfFailed(status, "reading a time of day");

    // That clock time on the day of `after` in the zone, or else on the next day there. The
    // fields are set again after the day changes, so a change of the zone's offset between the
    // two days does not shift the time.
    const std::unique_ptr<icu::GregorianCalendar> calendar = calendarIn(zone, words);
    const UDate afterMilliseconds = after.unixSeconds() * 1000.0;
    calendar->setTime(afterMilliseconds, status);
    const auto atClockTime = [&] {
        calendar->set(UCAL_HOUR_OF_DAY, hour);
        calendar->set(UCAL_MINUTE, minute);
        calendar->set(UCAL_SECOND, second);
        calendar->set(UCAL_MILLISECOND, 0);
        return calendar->getTime(status);
    };
    UDate candidate = atClockTime();
    if (U_SUCCESS(status) && !(candidate > afterMilliseconds)) {
        calendar->add(UCAL_DATE, 1, status);
        candidate = atClockTime();
    }
    detail::throwIfFailed(status, "finding the next time of day");
    return Date::fromUnixSeconds(candidate / 1000.0);
}

} // namespace corvane::text
