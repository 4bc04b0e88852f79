#pragma once

#include "hook/HookArguments.hpp"

namespace corvane::hook {

// One run of the hook tool with the arguments after the program's name; returns the exit status:
// 1 only for a self-test that Corvane did not answer, 0 otherwise. Standard error gets a line only
// where the agent would otherwise ask the user with no word of why: the input did not end within
// the request's deadline, a Corvane that was starting served no socket while the run waited for
// it, or a Corvane did not take, read or acknowledge the request in time.
int hookMain(Arguments arguments) noexcept;

} // namespace corvane::hook
