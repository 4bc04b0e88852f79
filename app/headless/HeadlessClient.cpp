/*
 * Carries one command from the argument list to a printed reply and an exit status. The arguments
 * are parsed, a schedule gets its action id, the transport is called, and the reply goes to
 * standard output. Exceptions end here as a sentence on standard error and status 1, with a
 * separate sentence for a command that got no answer.
 */
#include "app/headless/HeadlessClient.hpp"

#include "app/headless/BorrowedDescriptor.hpp"
#include "app/headless/HeadlessCommand.hpp"
#include "app/headless/HeadlessOutput.hpp"
#include "app/headless/StandardInput.hpp"
#include "networking/control/WorkerClient.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/DescriptorIO.hpp"

#include <exception>
#include <optional>
#include <unistd.h>
#include <variant>

namespace corvane {
namespace {

// The returned function keeps only the pointer to the name, so the name must outlive it, as the
// string literals in standard() do. The descriptor is borrowed anew for each call, so that a write
// leaves the stream open.
std::function<void(std::string_view)> writerTo(int descriptor, const char* name) {
    return [descriptor, name](std::string_view text) {
        const BorrowedDescriptor stream(descriptor);
        platform::writeAll(stream.file(), text, name);
    };
}

// Writes a failure's sentence with a line feed to standard error.
void report(const HeadlessStreams& streams, const std::string& sentence) {
    try {
        streams.standardError(sentence + "\n");
    } catch (const std::exception&) {
        // Nowhere left to say it; the status still tells.
    }
}

} // namespace

std::string unansweredSentence(const WorkerCommand& command) {
    if (const auto* schedule = std::get_if<workerCommand::Schedule>(&command); schedule && schedule->id)
        return "Corvane did not answer in time; the schedule may still be made, as action " +
               schedule->id->text() + ": look for it with --worker-status before you schedule again";
    return std::string(WorkerClient::unansweredText);
}

HeadlessStreams HeadlessStreams::standard() {
    return HeadlessStreams{.standardOutput = writerTo(STDOUT_FILENO, "standard output"),
                           .standardError = writerTo(STDERR_FILENO, "standard error")};
}

int runHeadlessCommand(const std::vector<std::string>& arguments, int standardInput,
                       const WorkerTransport& send, const HeadlessStreams& streams) {
    // Declared outside the try block so that the handler can see it; it stays empty when parsing
    // fails.
    std::optional<WorkerCommand> sent;
    try {
        HeadlessCommand headless =
            HeadlessCommand::parse(arguments, [standardInput] { return StandardInput::read(standardInput); });
        // A schedule names the action it makes, so that the action can be named to the user
        // when no answer comes.
        if (auto* schedule = std::get_if<workerCommand::Schedule>(&headless.command);
            schedule && !schedule->id)
            schedule->id = platform::randomUuid();
        // Copied only after the id is set, since the handler below must name the same action that
        // was sent.
        sent = headless.command;
        const ControlReply reply = send(headless.command);
        // A write failure here also ends with status 1, although the application has by then
        // replied.
        streams.standardOutput(reply.snapshot ? printedLine(headless.printed, *reply.snapshot)
                                              : printedLine(reply));
        return 0;
    } catch (const WorkerClient::Unanswered& unanswered) {
        // Caught ahead of the general handler, which would print the bare error without the action
        // id.
        report(streams, sent ? unansweredSentence(*sent) : std::string(unanswered.what()));
        return 1;
    } catch (const std::exception& failure) {
        report(streams, failure.what());
        return 1;
    }
}

} // namespace corvane
