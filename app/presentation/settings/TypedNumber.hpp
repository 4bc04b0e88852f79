#pragma once

#include <optional>
#include <string_view>

namespace corvane {

// A number the user typed, read in the locale-independent form whatever the user's locale: a
// point as decimal separator, an optional sign and exponent (hexadecimal, infinity and
// not-a-number forms are read too, for the caller's range check to refuse). The whole text must
// be the number: none for an empty text, one starting with white space, or one with anything
// after the number.
std::optional<double> typedNumber(std::string_view text);

// A decimal number the user typed: typedNumber() without the hexadecimal form ("0x10" is none, not
// 16), for the fields that ask for a number in decimal digits.
std::optional<double> typedDecimal(std::string_view text);

} // namespace corvane
