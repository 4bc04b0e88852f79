#pragma once

#include "platform/accessibility/AXElement.hpp"
#include "platform/accessibility/AXError.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::platform {

// A position on the screen, in points.
struct AXPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const AXPoint&, const AXPoint&) = default;
};

// An extent on the screen, in points.
struct AXSize {
    double width = 0;
    double height = 0;
    friend bool operator==(const AXSize&, const AXSize&) = default;
};

// The value of one attribute, in the kinds the system reads: a text, a truth value, a number, an
// element, a list of elements, a list of texts, a point or a size.
using AXValue = std::variant<std::string, bool, double, AXElement, std::vector<AXElement>,
                             std::vector<std::string>, AXPoint, AXSize>;

// The answer to one request: the platform's code, and what it gave when the code is success.
template <class T>
struct AXResult {
    axError::Code error = axError::success;
    std::optional<T> value{};

    static AXResult failed(axError::Code code) { return AXResult{code, std::nullopt}; }
    static AXResult of(T result) { return AXResult{axError::success, std::move(result)}; }
    bool ok() const noexcept { return error == axError::success && value.has_value(); }
};

// The value of one attribute read together with others: absent when that attribute could not be
// read (an error or no value), while the others were.
using AXAttributeValue = std::optional<AXValue>;

} // namespace corvane::platform
