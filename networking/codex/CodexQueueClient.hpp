#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/ProcessResult.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstddef>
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
// A value that keeps nothing between calls. queue() runs the tool as a child that it awaits: the
// executor it is awaited on serves other work meanwhile, and cancelling the await stops the child
// (SIGTERM, then SIGKILL a second later) and reaps it. Resolving the executable and the child's log
// file look at files, so queue() is awaited on the blocking executor.
struct CodexQueueClient {
    // Runs the executable with the arguments to its end on the executor it is awaited on. Throws
    // CodexQueueError::couldNotRun when nothing was started; it may throw any other error, a
    // CodexQueueError passing through queue() unchanged and any other one read as unconfirmed.
    using Runner = std::function<boost::asio::awaitable<ProcessResult>(std::string executable,
                                                                       std::vector<std::string> arguments)>;

    // The longest message the tool can be given, in bytes. The tool takes it on its command line
    // only (it reads no message from its standard input or a file), attached to "--message=" as
    // one argument, and Linux refuses to start a program with an argument of 128 KiB or more,
    // its terminating NUL included (MAX_ARG_STRLEN).
    static constexpr std::size_t longestMessage = 128 * 1024 - 1 - std::string_view("--message=").size();

    // The client with the default runner (see CodexQueueRunner.hpp): `timeout` seconds for each
    // run and, when a home is given, "CODEX_HOME" set to it.
    CodexQueueClient(CodexConnectionSetup candidates, double timeout,
                     std::optional<std::filesystem::path> home);
    CodexQueueClient(CodexConnectionSetup candidates, Runner runner);

    // Queues the message to the conversation (its id, or its name as Codex knows it) with the
    // executable that `setup` resolves from the user's selection (empty for the first usable
    // candidate), and has the conversation resumed so that the message runs at once even when no
    // client has it open. Returns once the tool has exited or been killed; throws CodexQueueError:
    // `setup` when no executable resolves (nothing is started), `couldNotRun` when the executable
    // is a script whose "#!/usr/bin/env" command is not on PATH (nothing is started) or the runner
    // could not start the tool (`lasting` when it cannot be started with this message at all),
    // `unconfirmed` when the runner failed otherwise, `threadNotFound`
    // or `rejected` for a non-zero status, `rejected` with the tool's warning when it queued the
    // message but could not resume the conversation (the message then waits in Codex's queue until
    // the conversation is next opened), `timedOut` when the tool ran past the limit. A time-out, an
    // unconfirmed run or a parked message leaves the delivery uncertain: callers never send again on their
    // own.
    boost::asio::awaitable<void> queue(std::string thread, std::string message, std::string executable) const;
    // queue() with the executable that `setup` resolved from the selection already (what
    // CodexConnectionSetup::executable answered), which is not looked up again. Throws as queue()
    // does, apart from `setup`.
    boost::asio::awaitable<void> queueResolved(std::string thread, std::string message,
                                               std::string program) const;

    // The arguments that queue the message and resume the conversation: each value attached to
    // its option with "=", so that a value beginning with "-" is never read as an option of its
    // own.
    static std::vector<std::string> arguments(std::string_view thread, std::string_view message);

    // Why the tool cannot be given the message, in one sentence: longer than longestMessage, or
    // holding a NUL character, which no argument can carry. Nothing when it can be given.
    static std::optional<std::string> refusal(std::string_view message);

    CodexConnectionSetup setup;
    Runner run;
};

} // namespace corvane
