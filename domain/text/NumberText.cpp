#include "domain/text/NumberText.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace corvane::text {

std::string shortestDecimal(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // Both forms fit: at most 17 significant digits, a sign, a point, and either an exponent
    // ("e-308") or, in the fixed range, at most four leading zeros after the point.
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    const bool exponential = magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1p53);
    const auto format = exponential ? std::chars_format::scientific : std::chars_format::fixed;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
    if (error != std::errc{})
        return "nan"; // unreachable: the buffer is large enough
    std::string text(buffer.data(), end);
    if (!exponential && text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

std::string decimal(std::int64_t value) {
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

std::string decimalCount(std::size_t value) {
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr;
    return std::string(buffer.data(), end);
}

std::string countOf(std::size_t value, std::string_view singular, std::string_view plural) {
    return decimalCount(value) + " " + std::string(value == 1 ? singular : plural);
}

} // namespace corvane::text
