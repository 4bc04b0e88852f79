/*
 * Starts a child and tracks it through its process descriptor until it is reaped. Both running and
 * wait go through reap, which stores the ending in result_ and closes the descriptor. Once result_
 * is set, the other methods answer from it and leave the descriptor alone.
 */
#include "platform/process/PolledChild.hpp"

#include "platform/process/PidfdCalls.hpp"

#include <cerrno>
#include <stdexcept>
#include <sys/wait.h>
#include <variant>

namespace corvane::platform {
namespace {

bool isPipeOrCapture(const ChildOutput& stream) {
    return std::holds_alternative<ChildStream::Pipe>(stream) ||
           std::holds_alternative<ChildStream::Capture>(stream);
}

// Runs before the launch, so refused options never start a child.
ChildProcessOptions checked(ChildProcessOptions options) {
    if (std::holds_alternative<ChildStream::Pipe>(options.input) || isPipeOrCapture(options.output) ||
        isPipeOrCapture(options.errorOutput))
        throw std::invalid_argument("A polled child's streams must lead to the null device, files or bytes.");
    return options;
}

} // namespace

PolledChild::PolledChild(ChildProcessOptions options) {
    ChildProcessOptions startable = checked(std::move(options));
    child_ = launchChild(startable);
}

bool PolledChild::running() {
    return !result_ && !reap(WNOHANG);
}

void PolledChild::signal(int number) {
    if (!result_)
        ::pidfd_send_signal(child_.process.get(), number, nullptr, 0);
}

ChildResult PolledChild::wait() {
    if (!result_)
        reap(0);
    // Without WNOHANG, reap returns only after an ending or a failed wait, and both fill result_,
    // so there is a value to read here.
    return *result_;
}

bool PolledChild::reap(int options) {
    // Zeroed because waitid with WNOHANG also returns 0 when the child has not ended; si_pid
    // staying 0 is what tells the two apart.
    siginfo_t ending{};
    int result = 0;
    while ((result = ::waitid(P_PIDFD, static_cast<id_t>(child_.process.get()), &ending, WEXITED | options)) <
               0 &&
           errno == EINTR) {
    }
    if (result == 0 && ending.si_pid == 0) // still running
        return false;
    // A failed wait (the child cannot be waited for any more) leaves no status to report.
    ChildResult ended;
    if (result < 0)
        ended.exitStatus = std::nullopt;
    else if (ending.si_code == CLD_EXITED)
        ended.exitStatus = ending.si_status;
    else
        ended.signal = ending.si_status;
    // Set together with the reset below: an empty result_ is what lets signal and reap use the
    // descriptor.
    result_ = ended;
    child_.process.reset();
    return true;
}

} // namespace corvane::platform
