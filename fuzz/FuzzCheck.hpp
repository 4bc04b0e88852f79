#pragma once

#include <cstdio>
#include <cstdlib>

// What a fuzz target holds true of every input; a broken promise stops the run with the input
// saved, like a crash.
namespace corvane::fuzz {

inline void require(bool promise, const char* what) {
    if (promise)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

} // namespace corvane::fuzz
