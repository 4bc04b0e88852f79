/*
 * Scales a byte count down by thousands until its rounded value drops below 1000 or the units run
 * out, then lets formattedMeasure() word the signed result.
 */
#include "kit/foundation/FileSizeText.hpp"

#include "domain/text/formats/MeasureText.hpp"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace corvane {
namespace {

struct SizeUnit {
    std::string_view identifier;
    int fractionDigits;
};

// Each 1000 times the one before.
constexpr std::array<SizeUnit, 6> units{
    {{"byte", 0}, {"kilobyte", 0}, {"megabyte", 1}, {"gigabyte", 2}, {"terabyte", 2}, {"petabyte", 2}}};

double rounded(double value, int fractionDigits) {
    const double scale = std::pow(10.0, fractionDigits);
    return std::round(value * scale) / scale;
}

} // namespace

std::string formattedAsFileSize(std::int64_t bytes, const std::string& locale) {
    // Converting before taking the absolute value keeps the lowest 64-bit integer from
    // overflowing.
    const double magnitude = std::abs(static_cast<double>(bytes));
    std::size_t unit = 0;
    double value = magnitude;
    // Rounding first matters: 999,960,000 bytes reach 999.96 MB, which rounds to 1000.0, so the
    // loop goes on to 0.99996 GB.
    while (unit + 1 < units.size() && rounded(value, units[unit].fractionDigits) >= 1000) {
        value /= 1000;
        ++unit;
    }
    return text::formattedMeasure(
        bytes < 0 ? -value : value, units[unit].identifier, units[unit].fractionDigits,
        unit == 0 ? text::UnitWidth::spelledOut : text::UnitWidth::abbreviated, locale);
}

} // namespace corvane
