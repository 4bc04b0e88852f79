#pragma once

#include <algorithm>

namespace corvane {

// The values from lowerBound to upperBound, both included.
template <class T>
struct ClosedRange {
    T lowerBound;
    T upperBound;

    constexpr bool contains(const T& value) const { return !(value < lowerBound) && !(upperBound < value); }
    // The value brought into the range. Not for not-a-number, which no bound orders.
    constexpr T clamped(const T& value) const { return std::clamp(value, lowerBound, upperBound); }

    friend constexpr bool operator==(const ClosedRange&, const ClosedRange&) = default;
};

} // namespace corvane
