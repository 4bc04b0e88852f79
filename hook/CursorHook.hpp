#pragma once

#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookContext.hpp"
#include "domain/hook/HookRequest.hpp"
#include "hook/CursorAncestor.hpp"
#include "hook/HookProcess.hpp"

namespace corvane::hook {

// Cursor's hook: reads one Cursor hook event from standard input, asks Corvane on the socket and
// always prints one line of JSON in Cursor's format: the event's answer when Corvane allows it,
// its neutral answer otherwise, and {} for input that is not an event or was not read whole
// (empty, over 1 MiB, no JSON, not ended within the longest deadline). Input that was not read
// whole, and input whose request would not fit the hook socket's frame, are sent as the Claude
// Code hook sends them, so that Corvane records why it did not act, and answered with {}; JSON
// that is no event is not sent. A Corvane that is starting is waited for, within the request's
// deadline, until it serves its socket.
void runCursorHook(const CorvaneLocation& corvane);

// The request for a forwarded event: its payload in the form every hook request has, the context,
// and the time Corvane has to decide (118 s for permission events, 8 s for the others).
HookRequest cursorHookRequest(const CursorHookEvent& forwarded, HookContext context);

// The context with the Cursor process the hook runs under: its entry point, process and
// executable; under the desktop app the terminal fields go, since they belong to whatever
// terminal started Cursor, not to the agent.
HookContext withCursorAncestor(HookContext context, const CursorAncestor& ancestor);

} // namespace corvane::hook
