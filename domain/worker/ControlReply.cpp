/*
 * Builds the two answers to a successful command: a short result drawn from the snapshot, and
 * reply text wrapped around JSON already encoded.
 */
#include "domain/worker/ControlReply.hpp"

#include <string>
#include <variant>

namespace corvane {

CommandResult CommandResult::of(const WorkerCommand& command, const WorkerSnapshot& snapshot) {
    CommandResult result{.configuration = snapshot.configuration, .cursor = snapshot.cursor};
    const bool makesAction = std::holds_alternative<workerCommand::Send>(command) ||
                             std::holds_alternative<workerCommand::Schedule>(command);
    // An id is given only while the front action is unsent; otherwise, or with no actions, it
    // stays absent.
    if (makesAction && !snapshot.actions.empty() && isUnsent(snapshot.actions.front().state))
        result.action = snapshot.actions.front().id;
    return result;
}

std::string ControlReply::textCarrying(const EncodedSnapshot& snapshot) {
    // The reply's only member.
    return R"({"snapshot":)" + snapshot.text() + '}';
}

} // namespace corvane
