/*
 * Writes a number into the last group of a fixed UUID and reads it back by checking the prefix and
 * parsing the rest.
 */
#include "tests/support/SequentialIdSource.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

namespace corvane::testing {
namespace {
constexpr std::string_view numberedPrefix = "00000000-0000-4000-8000-";
} // namespace

Uuid numberedUuid(unsigned n) {
    // Twelve digits and the terminator.
    char digits[13];
    std::snprintf(digits, sizeof digits, "%012u", n);
    return *Uuid::parse(std::string(numberedPrefix) + digits);
}

std::optional<unsigned> uuidNumber(const Uuid& id) {
    const std::string text = id.text();
    if (!std::string_view(text).starts_with(numberedPrefix))
        return std::nullopt;
    const std::string_view digits = std::string_view(text).substr(numberedPrefix.size());
    unsigned n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Rejects a last group with a hexadecimal letter, or with a number too large for `unsigned`,
    // such as 999999999999 where that has 32 bits.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return n;
}

} // namespace corvane::testing
