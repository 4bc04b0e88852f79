#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// How eligible accounts are ranked after personal allowance first: by the preferred product, by
// capability fit, or straight by the earliest allowance reset.
enum class RoutingStrategy { preferredWithFallback, capabilityThenReset, expiringCapacity };
BOOST_DESCRIBE_ENUM(RoutingStrategy, preferredWithFallback, capabilityThenReset, expiringCapacity)

inline constexpr std::array<RoutingStrategy, 3> allRoutingStrategies{RoutingStrategy::preferredWithFallback,
                                                                     RoutingStrategy::capabilityThenReset,
                                                                     RoutingStrategy::expiringCapacity};

// The strategy's name as the windows and route decision reasons show it.
constexpr std::string_view label(RoutingStrategy strategy) {
    switch (strategy) {
    case RoutingStrategy::preferredWithFallback:
        return "Preferred tool, then fallback";
    case RoutingStrategy::capabilityThenReset:
        return "Capability fit, then reset";
    case RoutingStrategy::expiringCapacity:
        return "Expiring capacity first";
    }
    return {};
}

} // namespace corvane
