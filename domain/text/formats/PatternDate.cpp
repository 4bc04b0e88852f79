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

std::optional<Date> parsePatternDate(std::string_view text, std::string_view pattern, std::string_view locale,
                                     const TimeZone& zone) {
    const icu::Locale words(std::string(locale).c_str());
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(detail::stringPiece(pattern)), words, status);
    detail::throwIfFailed(status, "the date pattern");
    auto calendar = std::make_unique<icu::GregorianCalendar>(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(detail::stringPiece(zone.identifier))),
        words, status);
    detail::throwIfFailed(status, "the Gregorian calendar");
    format.adoptCalendar(calendar.release());
    // Also turns off the whitespace and numeric leniencies of parsing.
    format.setLenient(false);

    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(detail::stringPiece(text));
    icu::ParsePosition position(0);
    const UDate milliseconds = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return Date::fromUnixSeconds(milliseconds / 1000.0);
}

} // namespace corvane::text
