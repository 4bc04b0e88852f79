/*
 * Writes a value with its unit through ICU's NumberFormatter, looking the unit up by its
 * identifier first.
 */
#include "domain/text/formats/MeasureText.hpp"

#include "domain/text/detail/IcuSupport.hpp"

#include <unicode/locid.h>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

namespace corvane::text {

std::string formattedMeasure(double value, std::string_view unit, int maximumFractionDigits, UnitWidth width,
                             const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::MeasureUnit measureUnit = icu::MeasureUnit::forIdentifier(detail::stringPiece(unit), status);
    // The formatting below reuses this status, so checking it here reports an unknown unit as such
    // and not as a formatting failure.
    detail::throwIfFailed(status, "the unit of a measure");
    const icu::Locale where =
        locale.empty() ? icu::Locale::getDefault() : icu::Locale::createCanonical(locale.c_str());
    // The value is not converted to a larger or smaller unit: 1500 with "kilobyte" stays 1,500
    // kilobytes. The number also selects the unit's plural form, as in "1 byte" and "999 bytes".
    const icu::UnicodeString formatted =
        icu::number::NumberFormatter::withLocale(where)
            .unit(measureUnit)
            .unitWidth(width == UnitWidth::abbreviated ? UNUM_UNIT_WIDTH_SHORT : UNUM_UNIT_WIDTH_FULL_NAME)
            .precision(icu::number::Precision::maxFraction(maximumFractionDigits))
            .formatDouble(value, status)
            .toString(status);
    detail::throwIfFailed(status, "measure formatting");
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

} // namespace corvane::text
