#pragma once

#include "kit/foundation/ResourceReservation.hpp"
#include "platform/async/Actor.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace corvane {

// A reservation that was admitted, or why it was refused.
using ResourceReservationResult = std::variant<ResourceReservation, ResourceBudgetError>;

struct ResourceUsage {
    std::int64_t units = 0;
    std::int64_t bytes = 0;
    friend bool operator==(const ResourceUsage&, const ResourceUsage&) = default;
};

// Admits reservations of work units and bytes while they stay within three limits: units of all
// reservations together, units of one scope, and bytes of all reservations together. Reaching a
// limit exactly is allowed. An actor: each reserve() checks the limits and records the
// reservation in one step on its strand, so concurrent requests never pass a limit together.
class ResourceBudget : public Actor {
public:
    // The unit limits must be at least 1 and the byte limit at least 0; std::invalid_argument
    // otherwise.
    ResourceBudget(const asio::any_io_executor& executor, std::int64_t globalUnitLimit,
                   std::int64_t perScopeUnitLimit, std::int64_t byteLimit);

    // Refuses, in this order: `invalidRequest` for fewer than 1 unit, negative bytes or an empty
    // scope (before any limit is looked at); `globalUnitsExceeded`, `scopedUnitsExceeded` (scopes
    // compared as exact texts) and `bytesExceeded` when the request would pass that limit. A
    // request too large to add to the units held passes the global limit, and is refused as such.
    // Otherwise holds a new reservation with a random id and returns it.
    asio::awaitable<ResourceReservationResult> reserve(std::string scope, std::int64_t units,
                                                       std::int64_t bytes);
    // Ends the live reservation with the same id; one that is not live changes nothing.
    asio::awaitable<void> release(ResourceReservation reservation);
    // What the live reservations hold, all of them or those of one scope.
    asio::awaitable<ResourceUsage> usage(std::optional<std::string> scope = std::nullopt);

    std::int64_t globalUnitLimit() const { return globalUnitLimit_; }
    std::int64_t perScopeUnitLimit() const { return perScopeUnitLimit_; }
    std::int64_t byteLimit() const { return byteLimit_; }

private:
    ResourceReservationResult admit(std::string scope, std::int64_t units, std::int64_t bytes);
    ResourceUsage held(const std::optional<std::string>& scope) const;

    const std::int64_t globalUnitLimit_;
    const std::int64_t perScopeUnitLimit_;
    const std::int64_t byteLimit_;
    std::unordered_map<Uuid, ResourceReservation> reservations_;
};

} // namespace corvane
