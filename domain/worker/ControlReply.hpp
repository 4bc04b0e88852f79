#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/EncodedSnapshot.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// What a command that succeeded did, told in place of a snapshot too large for the control
// socket, so that the client can still say that the change was made.
struct CommandResult {
    std::optional<Uuid> action{};            // the action a send or schedule made
    ContinuationConfiguration configuration; // the configuration after the command (its pause)
    std::optional<CursorSnapshot> cursor{};

    // The result of the command from the snapshot it returned: the snapshot's configuration and
    // Cursor part, and for a send or schedule the action it made, which the engine lists first.
    static CommandResult of(const WorkerCommand& command, const WorkerSnapshot& snapshot);

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};
BOOST_DESCRIBE_STRUCT(CommandResult, (), (action, configuration, cursor))

// The control socket's answer to one worker command: the snapshot when the command succeeded,
// otherwise the sentence that says why not. A command that succeeded but whose snapshot is too
// large for the socket is answered with the sentence saying so and the command's `result`.
struct ControlReply {
    std::optional<WorkerSnapshot> snapshot{};
    std::optional<std::string> issue{};
    std::optional<CommandResult> result{};

    // The text of the reply that carries the snapshot (what json::encodeText writes of it), made
    // of the snapshot's text as it was encoded.
    static std::string textCarrying(const EncodedSnapshot& snapshot);

    friend bool operator==(const ControlReply&, const ControlReply&) = default;
};
BOOST_DESCRIBE_STRUCT(ControlReply, (), (snapshot, issue, result))

} // namespace corvane
