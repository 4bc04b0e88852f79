/*
 * Writes a number through ICU's NumberFormatter for the given or default locale and returns it as
 * UTF-8.
 */
#include "domain/text/formats/LocaleNumber.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>

namespace corvane::text {

std::string localeNumber(double value, NumberStyle style, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
    // The minimum digits must not be negative or above the maximum, or ICU reports an error
    // through `status`. With bounds 0 and 2, 0.125 becomes "0.12" in en_US, the tie going to the
    // even digit.
    const icu::UnicodeString formatted =
        icu::number::NumberFormatter::withLocale(where)
            .precision(icu::number::Precision::minMaxFraction(style.minimumFractionDigits,
                                                              style.maximumFractionDigits))
            .grouping(style.grouping ? UNUM_GROUPING_AUTO : UNUM_GROUPING_OFF)
            .formatDouble(value, status)
            .toString(status);
    detail::throwIfFailed(status, "number formatting");
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

} // namespace corvane::text
