#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Numbers written inside user-visible and stored texts.
namespace corvane::text {

// The shortest decimal text that reads back as the same double, always with a point and at
// least one fraction digit: 50 gives "50.0", 1700000000 gives "1700000000.0", 0.1 gives "0.1",
// 12.5 gives "12.5", -0.0 gives "-0.0". Like the usual default text of a double, it switches to
// the shortest round-trip exponential form outside 1e-4 ≤ |value| ≤ 2^53, where the fixed form
// would be mostly zeros: 1e16 gives "1e+16", 2^53 gives "9007199254740992.0", 0.0001 gives
// "0.0001", 0.00001 gives "1e-05", 1.5e-7 gives "1.5e-07" (the exponent has a sign and at least
// two digits). Not-a-number gives "nan", the infinities "inf" and "-inf". The process locale
// never changes the text.
std::string shortestDecimal(double value);

// A whole number in decimal, with a leading "-" when negative: 0 gives "0", -12 gives "-12".
std::string decimal(std::int64_t value);

// A count in decimal: 0 gives "0", 12 gives "12".
std::string decimalCount(std::size_t value);

// A count and its noun, singular for one and plural otherwise: 1 and "chat", "chats" give
// "1 chat", 0 gives "0 chats", 12 gives "12 chats".
std::string countOf(std::size_t value, std::string_view singular, std::string_view plural);

} // namespace corvane::text
