#pragma once

#include "hook/HookArguments.hpp"
#include "hook/HookProcess.hpp"

namespace corvane::hook {

// Claude Code's permission hook: reads one hook event from standard input, asks Corvane on the
// socket and prints the allow answer and a line feed when Corvane allows. Every other outcome
// (another agent, a deadline out of range, input not understood, another event, Corvane not
// running or not deciding) prints nothing, so Claude Code shows its own prompt. Input that was not
// read whole (over 1 MiB, no JSON, not ended within the deadline) and input whose request would
// not fit the hook socket's frame also print nothing; unless what was read of it names another
// event, it is sent so that Corvane records why it did not act: with the texts cut, with less of
// the input where even that form is too large, or with why it could not be read. A Corvane that
// is starting is waited for, within the deadline, until it serves its socket.
void runClaudeHook(Arguments arguments, const CorvaneLocation& corvane);

} // namespace corvane::hook
