/*
 * Takes a managed run's id from its message by asking DispatchMarker.
 */
#include "domain/cursor/CursorManagedRun.hpp"

#include "domain/core/DispatchMarker.hpp"

namespace corvane {

std::optional<Uuid> CursorManagedRun::dispatchID(std::string_view message) {
    return DispatchMarker::dispatchID(message);
}

} // namespace corvane
