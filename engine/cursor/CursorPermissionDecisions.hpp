#pragma once

#include "domain/cursor/CursorSessionObservation.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorHookIntake.hpp"

namespace corvane {

// The Cursor backend's permission decisions for Cursor's terminal agent and the managed runs:
// whether a verified shell or MCP request may be allowed now, and the record that a managed
// permission test was allowed.
class CursorPermissionDecisions {
public:
    CursorPermissionDecisions(CursorBackendState& state, const CursorHookIntake& hooks);

    // Whether the request may be answered "allow" now. Before the running Cursor version proved
    // permission handling, only the permission test's own "ls -d ." passes, while exactly one test
    // waits for it.
    bool isReady(const HookRequest& request) const;
    // Checks readiness again and records that a managed permission test's request was allowed;
    // the registry is saved also when nothing changed. Refusal (unavailable) when the request
    // is not ready; a failed save is thrown and changes nothing.
    void markAllowed(const HookRequest& request);

private:
    // The chat observation of the request's own hook context and conversation.
    const CursorSessionObservation* observation(const HookRequest& request) const;

    CursorBackendState& state_;
    const CursorHookIntake& hooks_;
};

} // namespace corvane
