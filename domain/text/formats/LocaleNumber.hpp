#pragma once

#include <string>

namespace corvane::text {

// How a number is written for the user.
struct NumberStyle {
    int minimumFractionDigits = 0;
    int maximumFractionDigits = 6;
    bool grouping = true; // thousands separators
};

// The number as the locale writes it (ICU number formatting, rounded half-even to the fraction
// digits asked for): 120 with exactly one fraction digit is "120.0" in "en_US" and "120,0" in
// "de_DE". An empty locale means the user's (ICU's default, from the environment).
std::string localeNumber(double value, NumberStyle style = {}, const std::string& locale = std::string());

} // namespace corvane::text
