/*
 * Finds the text recorded for one dispatch in the Cursor registry and returns it with a dispatch
 * line. The registry is loaded afresh on each call, so a caller sees its current state.
 */
#include "app/cursor/CursorDeliveryClosures.hpp"

#include "domain/core/DispatchMarker.hpp"
#include "domain/cursor/CursorManagedRun.hpp"
#include "domain/cursor/CursorRegistryState.hpp"

#include <algorithm>
#include <exception>

namespace corvane {

std::optional<std::string> CursorDeliveryClosures::recordedDispatchText(const CursorRegistry& registry,
                                                                        const Uuid& intentID,
                                                                        const AgentTargetIdentity& identity) {
    CursorRegistryState state;
    try {
        state = registry.load();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (state.authorizedAccountID != identity.accountID)
        return std::nullopt;
    // Both must match: a known id paired with another target's identity finds nothing.
    const auto intent = std::ranges::find_if(state.dispatches, [&](const CursorDispatchIntent& candidate) {
        return candidate.id == intentID && candidate.identity == identity;
    });
    // The end test comes first because the version may be read only from a found intent.
    if (intent == state.dispatches.end() || intent->providerVersion != recordedVersion)
        return std::nullopt;
    if (CursorManagedRun::dispatchID(intent->message))
        return intent->message;
    return DispatchMarker::marked(intentID, intent->message);
}

} // namespace corvane
