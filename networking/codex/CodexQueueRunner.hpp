#pragma once

#include "networking/codex/CodexQueueClient.hpp"

#include <filesystem>
#include <optional>

namespace corvane {

// The runner a CodexQueueClient uses unless it is given another: the tool runs as a child, awaited
// on the executor the run is awaited on and looked after by the platform's child supervisor, with
// standard input and output on the null device, this process's environment ("CODEX_HOME"
// replaced by `home` when one is given) and its standard error in a private log file in the
// user's temporary folder ("corvane-queue-<UUID>.log", created exclusively with mode 0600 and
// never through a link, removed on every path). The run may last max(timeout, 0.05) seconds on
// the monotonic clock; then the child gets SIGTERM and, one second later, SIGKILL, and the run
// fails with CodexQueueError::timedOut without reading the log. Otherwise the answer is the exit
// status (or the signal) and the last 16384 bytes of the log, decoded as UTF-8 with U+FFFD for
// what is not. A log that cannot be made, or a tool that cannot start, fails with
// CodexQueueError::couldNotRun, `lasting` when the tool could not start for a reason that starting
// it again does not change (an argument too long or holding a NUL); a file that is no program, a
// directory, or a path that loops or is too long fails with CodexQueueError::setup
// (wrongExecutable) until the user mends the install. Once the tool has started it
// may have queued the message: a wait or a log read that fails then fails with
// CodexQueueError::unconfirmed.
// Cancelling the await stops the child (SIGTERM, SIGKILL a second later) and reaps it, and the
// cancellation passes on as it is: whether the tool took the message is then unknown.
CodexQueueClient::Runner codexQueueRunner(double timeout, std::optional<std::filesystem::path> home);

} // namespace corvane
