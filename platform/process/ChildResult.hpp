#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// How a child process ended, with the output that was captured.
struct ChildResult {
    std::optional<int> exitStatus; // the status it exited with; nothing when a signal ended it
    int signal = 0;                // the signal that ended it; 0 when it exited
    std::string output;            // its standard output, when captured
    std::string errorOutput;       // its standard error, when captured

    // Whether the child exited with status 0.
    bool succeeded() const { return exitStatus == 0; }
};

} // namespace corvane::platform
