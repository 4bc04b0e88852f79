#pragma once

#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerCommand.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Where the headless client writes: each call writes its whole text at once.
struct HeadlessStreams {
    std::function<void(std::string_view)> standardOutput;
    std::function<void(std::string_view)> standardError;

    // The process's standard output and standard error.
    static HeadlessStreams standard();
};

// Sends one command to the running application and answers its reply (a snapshot, or the
// result of a command whose snapshot was over the control limit with the issue saying so), or
// throws the transport's failure (whose text the client prints as it is).
using WorkerTransport = std::function<ControlReply(const WorkerCommand&)>;

// One run of the headless client: builds the command from the arguments (command word first),
// reading the JSON input from `standardInput` when the command takes one, sends it, and prints
// the answer as one line of JSON on standard output; answers exit status 0. A reply without a
// snapshot but with the command's result is printed whole (its issue and result): the command
// succeeded. Any failure, from a
// usage error to the transport's, is written with a line feed to standard error instead, and the
// status is 1. Nothing is sent when the arguments or the input are refused.
//
// A schedule goes out with a new action id. When the transport throws WorkerClient::Unanswered
// (the command went out and no answer came), the outcome is not known: the client says so, for a
// schedule with the id its action would have, and the status is 1.
int runHeadlessCommand(const std::vector<std::string>& arguments, int standardInput,
                       const WorkerTransport& send, const HeadlessStreams& streams);

// What the user is told when the command went out and no answer came.
std::string unansweredSentence(const WorkerCommand& command);

} // namespace corvane
