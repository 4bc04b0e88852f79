#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

// How a measure's unit is written: abbreviated ("1.5 MB") or spelled out ("999 bytes").
enum class UnitWidth { abbreviated, spelledOut };

// The value with its unit as the locale writes them (ICU number formatting), with at most
// `maximumFractionDigits` digits after the decimal separator and no trailing zeros: 1.5 megabytes
// are "1.5 MB" in "en_US" and "1,5 MB" in "de_DE". `unit` is a CLDR unit identifier such as
// "byte" or "kilobyte"; an empty locale means the user's (ICU's default, from the environment).
std::string formattedMeasure(double value, std::string_view unit, int maximumFractionDigits, UnitWidth width,
                             const std::string& locale = std::string());

} // namespace corvane::text
