#pragma once

#include "hook/HookArguments.hpp"
#include "hook/HookProcess.hpp"

namespace corvane::hook {

// Claude Code's permission hook: reads one hook event from standard input, asks Corvane on the
// socket and prints the allow answer and a line feed when Corvane allows. Every other outcome
// (another agent, a deadline out of range, input not understood, another event, Corvane not
// running or not deciding) prints nothing, so Claude Code shows its own prompt. Input over 1 MiB,
// and input that is no JSON, also print nothing; they are sent so that Corvane records why it did
// not act: with the texts cut, with nothing of the input when even that form is over 1 MiB, or
// with why it could not be read. A Corvane that is starting is waited for, within the deadline,
// until it serves its socket.
void runClaudeHook(Arguments arguments, const CorvaneLocation& corvane);

} // namespace corvane::hook
