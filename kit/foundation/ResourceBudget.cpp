/*
 * Keeps a table of live reservations keyed by id and admits a new one only if the table's totals
 * leave room for it. The awaitable operations run their work through onStrand(), where admit() and
 * held() read the table. Usage is summed afresh each time rather than kept in counters, so
 * release() only has to erase an entry.
 */
#include "kit/foundation/ResourceBudget.hpp"

#include "platform/RandomIdSource.hpp"

#include <stdexcept>

namespace corvane {

ResourceBudget::ResourceBudget(const asio::any_io_executor& executor, std::int64_t globalUnitLimit,
                               std::int64_t perScopeUnitLimit, std::int64_t byteLimit)
    : Actor(executor)
    , globalUnitLimit_(globalUnitLimit)
    , perScopeUnitLimit_(perScopeUnitLimit)
    , byteLimit_(byteLimit) {
    if (globalUnitLimit < 1 || perScopeUnitLimit < 1 || byteLimit < 0)
        throw std::invalid_argument(
            "A resource budget needs unit limits of at least 1 and a byte limit of at least 0.");
}

asio::awaitable<ResourceReservationResult> ResourceBudget::reserve(std::string scope, std::int64_t units,
                                                                   std::int64_t bytes) {
    // The closure owns the scope because this function merely returns an awaitable, and its own
    // parameters do not outlive the call.
    return onStrand([this, scope = std::move(scope), units,
                     bytes]() mutable -> asio::awaitable<ResourceReservationResult> {
        co_return admit(std::move(scope), units, bytes);
    });
}

asio::awaitable<void> ResourceBudget::release(ResourceReservation reservation) {
    return onStrand([this, id = reservation.id]() -> asio::awaitable<void> {
        // Only the id counts: the units and bytes in the caller's copy are ignored, and erasing an
        // unknown id does nothing.
        reservations_.erase(id);
        co_return;
    });
}

asio::awaitable<ResourceUsage> ResourceBudget::usage(std::optional<std::string> scope) {
    return onStrand(
        [this, scope = std::move(scope)]() -> asio::awaitable<ResourceUsage> { co_return held(scope); });
}

ResourceReservationResult ResourceBudget::admit(std::string scope, std::int64_t units, std::int64_t bytes) {
    if (bytes < 0 || units < 1 || scope.empty())
        return ResourceBudgetError::invalidRequest;
    // The live reservations never hold more than the limits, so what is left of each limit is
    // exact and the comparisons below cannot overflow, however large the request.
    const ResourceUsage total = held(std::nullopt);
    // With a limit of 10 and 7 held, 3 units are left: a request for 3 passes this check and one
    // for 4 is refused. Adding the request to the total instead could overflow.
    if (units > globalUnitLimit_ - total.units)
        return ResourceBudgetError::globalUnitsExceeded;
    if (units > perScopeUnitLimit_ - held(scope).units)
        return ResourceBudgetError::scopedUnitsExceeded;
    if (byteLimit_ - total.bytes < bytes)
        return ResourceBudgetError::bytesExceeded;
    ResourceReservation reservation{platform::randomUuid(), std::move(scope), units, bytes};
    reservations_.emplace(reservation.id, reservation);
    return reservation;
}

ResourceUsage ResourceBudget::held(const std::optional<std::string>& scope) const {
    ResourceUsage sum;
    for (const auto& [id, reservation] : reservations_) {
        if (scope && reservation.scope != *scope)
            continue;
        sum.units += reservation.units;
        sum.bytes += reservation.bytes;
    }
    return sum;
}

} // namespace corvane
