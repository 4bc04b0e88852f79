#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/ProcessResult.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Hands one message to one Codex conversation through the codex tool's "queue" command, and
// turns the outcome into success or a CodexQueueError. It only reports what the tool said:
// whether the message reached the conversation is confirmed elsewhere, from its turns.
//
// A value that keeps nothing between calls. queue() blocks its thread for the child's whole life
// (up to the time limit and about one second more), so it is called from a background thread.
struct CodexQueueClient {
    // Runs the executable with the arguments to its end. Safe to call from any thread; may throw
    // any error, a CodexQueueError passing through queue() unchanged.
    using Runner = std::function<ProcessResult(const std::string& executable,
                                               const std::vector<std::string>& arguments)>;

    // The client with the default runner (see CodexQueueRunner.hpp): `timeout` seconds for each
    // run and, when a home is given, "CODEX_HOME" set to it.
    CodexQueueClient(CodexConnectionSetup candidates, double timeout,
                     std::optional<std::filesystem::path> home);
    CodexQueueClient(CodexConnectionSetup candidates, Runner runner);

    // Queues the message to the conversation (its id, or its name as Codex knows it) with the
    // executable that `setup` resolves from the user's selection (empty for the first usable
    // candidate), and has the conversation resumed so that the message runs at once even when no
    // client has it open. Returns once the tool has exited or been killed; throws CodexQueueError:
    // `setup` when no executable resolves (nothing is started), `couldNotRun` when the runner
    // failed, `threadNotFound` or `rejected` for a non-zero status, `rejected` with the tool's
    // warning when it queued the message but could not resume the conversation (the message then
    // waits in Codex's queue until the conversation is next opened), `timedOut` when the tool ran
    // past the limit. A time-out or a parked message leaves the delivery uncertain: callers never
    // send again on their own.
    void queue(std::string_view thread, std::string_view message, std::string_view executable) const;

    // The arguments that queue the message and resume the conversation: each value attached to
    // its option with "=", so that a value beginning with "-" is never read as an option of its
    // own.
    static std::vector<std::string> arguments(std::string_view thread, std::string_view message);

    CodexConnectionSetup setup;
    Runner run;
};

} // namespace corvane
