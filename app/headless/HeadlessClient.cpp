#include "app/headless/HeadlessClient.hpp"

#include "app/headless/BorrowedDescriptor.hpp"
#include "app/headless/HeadlessCommand.hpp"
#include "app/headless/HeadlessOutput.hpp"
#include "app/headless/StandardInput.hpp"
#include "platform/files/DescriptorIO.hpp"

#include <exception>
#include <unistd.h>

namespace corvane {
namespace {

std::function<void(std::string_view)> writerTo(int descriptor, const char* name) {
    return [descriptor, name](std::string_view text) {
        const BorrowedDescriptor stream(descriptor);
        platform::writeAll(stream.file(), text, name);
    };
}

} // namespace

HeadlessStreams HeadlessStreams::standard() {
    return HeadlessStreams{.standardOutput = writerTo(STDOUT_FILENO, "standard output"),
                           .standardError = writerTo(STDERR_FILENO, "standard error")};
}

int runHeadlessCommand(const std::vector<std::string>& arguments, int standardInput,
                       const WorkerTransport& send, const HeadlessStreams& streams) {
    try {
        const HeadlessCommand headless =
            HeadlessCommand::parse(arguments, [standardInput] { return StandardInput::read(standardInput); });
        const ControlReply reply = send(headless.command);
        streams.standardOutput(reply.snapshot ? printedLine(headless.printed, *reply.snapshot)
                                              : printedLine(reply));
        return 0;
    } catch (const std::exception& failure) {
        try {
            streams.standardError(std::string(failure.what()) + "\n");
        } catch (const std::exception&) {
            // Nowhere left to say it; the status still tells.
        }
        return 1;
    }
}

} // namespace corvane
