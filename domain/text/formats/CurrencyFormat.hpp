#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

// The amount as a currency amount in the locale's default currency style: for "en_US" and "USD",
// a dollar sign, thousands separators and two decimals ("$1,500.00"). An empty locale is the
// process's current one.
std::string currencyAmount(double amount, std::string_view currencyCode, std::string_view locale = {});

} // namespace corvane::text
