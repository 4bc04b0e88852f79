#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/cursor/CursorDispatchIntent.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/StepOutcome.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorHookCaller.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// The Cursor backend's hook intake: which Cursor hook requests are believed, and how each believed
// event moves its chat's observation in the registry.
class CursorHookIntake {
public:
    explicit CursorHookIntake(CursorBackendState& state);

    // Believes the hook event and folds it into its chat's observation in the state of its hook
    // batch, which the batch saves (CursorBackendState::batchState); true when the hook was
    // accepted.
    // The agent process the request names must have been the peer that sent it or one of the
    // peer's ancestors when it arrived.
    bool record(const HookRequest& request, const CursorHookCaller& caller);
    // Why a desktop hook was not accepted, for the runtime's log line.
    std::string rejection(const HookRequest& request) const;

    // The intent of the managed run that sent the hook: the run's record must name the intent's
    // target and message, and its started process must be the hook's agent process.
    std::optional<CursorDispatchIntent> managedIntent(const HookRequest& request) const;
    // The turn the hook belongs to: the managed run's own key, else Cursor's generation id.
    static std::optional<std::string> sessionKey(const HookRequest& request,
                                                 const std::optional<CursorDispatchIntent>& intent);

    // The largest number of chat observations the registry keeps.
    static constexpr std::size_t maximumObservations = 500;

private:
    // What one hook request has passed on its way to the record.
    struct VerifiedHook;

    // What a believed hook event does to its chat's observation.
    struct ObservedHook;

    std::optional<VerifiedHook> verify(const HookRequest& request, const CursorHookCaller& caller) const;
    // Folds a believed event into its chat's observation, in the steps below; false when the event
    // turns out to prove nothing, and nothing is recorded.
    bool recordObservation(const HookRequest& request, const VerifiedHook& hook);
    ObservedHook startObservation(const HookRequest& request, const VerifiedHook& hook) const;
    StepOutcome foldEvent(const HookRequest& request, const VerifiedHook& hook, ObservedHook& seen);
    void stampObservation(const HookRequest& request, const VerifiedHook& hook, ObservedHook& seen) const;
    void recordInBatch(const HookRequest& request, const VerifiedHook& hook, ObservedHook& seen);
    // Drops the oldest observations that nothing pending refers to, so that the registry keeps at
    // most maximumObservations and its encoded form stays within the registry's limit.
    void pruneObservations(CursorRegistryState& next, const CursorTargetReference& keep) const;

    CursorBackendState& state_;
};

} // namespace corvane
