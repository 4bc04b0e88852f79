#pragma once

#include "platform/process/ChildProcessOptions.hpp"
#include "platform/process/ChildResult.hpp"
#include "platform/process/LaunchedChild.hpp"

#include <optional>
#include <sys/types.h>

namespace corvane::platform {

// A child looked after by a caller that blocks on a thread of its own and polls, sleeping between
// checks, instead of awaiting it on an executor. Like every child of this facility it is reaped
// by its own process descriptor, never by a wait for "any child"; one that has not been reaped
// when the object goes is killed and reaped then, so it never outlives its owner. The options'
// streams may lead to the null device or to files; pipes and captures are refused, since nobody
// would read them.
class PolledChild {
public:
    // Starts the program. Throws ChildProcessError (startFailed) when it cannot be started and
    // std::invalid_argument for a program that is not an absolute path or a pipe or capture.
    explicit PolledChild(ChildProcessOptions options);

    pid_t pid() const { return child_.pid; }

    // Whether the child still runs. The first check that finds it ended reaps it and keeps how
    // it ended.
    bool running();

    // Sends the signal while the child has not been reaped; afterwards nothing happens.
    void signal(int number);

    // Waits until the child has ended and reaps it: how it ended (no output is captured).
    ChildResult wait();

private:
    bool reap(int options);

    LaunchedChild child_;
    std::optional<ChildResult> result_;
};

} // namespace corvane::platform
