#pragma once

#include "hook/HookArguments.hpp"

namespace corvane::hook {

// One run of the hook tool with the arguments after the program's name; returns the exit status:
// 1 only for a self-test that Corvane did not answer, 0 otherwise. Standard error gets one line
// only when a Corvane that was starting served no socket while the run waited for it.
int hookMain(Arguments arguments) noexcept;

} // namespace corvane::hook
