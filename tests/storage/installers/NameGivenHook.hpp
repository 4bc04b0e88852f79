#pragma once

#include <functional>

// A moment inside a file write that no interface offers: the instant before a finished file gets
// its final name. This test program's own renameat and linkat stand in for the C library's (they
// pass every call on) so that a test can act at that instant, as another program could.
namespace corvane::testing {

// Runs `act` once, just before the next renameat or linkat that the code under test makes.
void beforeNextNameGiven(std::function<void()> act);

} // namespace corvane::testing
