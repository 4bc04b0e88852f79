/*
 * Writes dates in a locale's style or by a skeleton, and searches text without regard to case.
 * Both date functions build a key from what shapes the format and hand it to DateFormatCache with
 * a lambda that builds the format on a miss. The zone stays out of the key because the cache
 * switches a kept format to the zone asked for.
 */
#include "domain/text/formats/DateText.hpp"

#include "domain/text/detail/IcuSupport.hpp"
#include "domain/text/formats/DateFormatCache.hpp"

#include <memory>
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace corvane::text {

namespace {

icu::DateFormat::EStyle icuStyle(DateStyle style) {
    switch (style) {
    case DateStyle::none:
        return icu::DateFormat::kNone;
    case DateStyle::shortStyle:
        return icu::DateFormat::kShort;
    case DateStyle::medium:
        return icu::DateFormat::kMedium;
    case DateStyle::longStyle:
        return icu::DateFormat::kLong;
    }
    return icu::DateFormat::kNone;
}

} // namespace

std::string styledDate(Date date, DateStyle dateStyle, DateStyle timeStyle, std::string_view locale,
                       const TimeZone& zone) {
    // Medium date and short time in en_US give "styled 2 1 en_US". The numbers are DateStyle's
    // positions, and the leading word keeps these keys apart from those of skeletonDate and
    // timeOfDay in the same map.
    std::string key = "styled ";
    key += std::to_string(static_cast<int>(dateStyle));
    key += ' ';
    key += std::to_string(static_cast<int>(timeStyle));
    key += ' ';
    key += locale;
    return detail::DateFormatCache::format(
        key,
        [&] {
            return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
                icuStyle(dateStyle), icuStyle(timeStyle), icu::Locale(std::string(locale).c_str())));
        },
        date, zone);
}

std::string skeletonDate(Date date, std::string_view skeleton, std::string_view locale,
                         const TimeZone& zone) {
    std::string key = "skeleton ";
    key += skeleton;
    key += ' ';
    key += locale;
    return detail::DateFormatCache::format(
        key,
        [&]() -> std::unique_ptr<icu::DateFormat> {
            // The locale serves twice: it picks the pattern for the skeleton, then the words the
            // pattern is written with.
            const icu::Locale words(std::string(locale).c_str());
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(words, status));
            // Checked before the generator is used, since a failed creation leaves nothing valid
            // to call.
            detail::throwIfFailed(status, "the date pattern generator");
            const icu::UnicodeString pattern = generator->getBestPattern(
                icu::UnicodeString::fromUTF8(detail::stringPiece(skeleton)), status);
            detail::throwIfFailed(status, "the date pattern");
            auto format = std::make_unique<icu::SimpleDateFormat>(pattern, words, status);
            detail::throwIfFailed(status, "the date format");
            return format;
        },
        date, zone);
}

bool containsIgnoringCase(std::string_view text, std::string_view search, std::string_view locale) {
    const icu::Locale words(std::string(locale).c_str());
    icu::UnicodeString haystack = icu::UnicodeString::fromUTF8(detail::stringPiece(text));
    icu::UnicodeString needle = icu::UnicodeString::fromUTF8(detail::stringPiece(search));
    haystack.toLower(words);
    needle.toLower(words);
    return haystack.indexOf(needle) >= 0;
}

} // namespace corvane::text
