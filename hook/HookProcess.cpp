#include "hook/HookProcess.hpp"

#include "domain/hook/HookPayload.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/TerminalName.hpp"
#include "storage/paths/AppPaths.hpp"

#include <array>
#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace corvane::hook {
namespace {

void endRunSilently(int) {
    // Only async-signal-safe calls here; anything still buffered for standard output is dropped.
    ::_exit(0);
}

} // namespace

std::filesystem::path hookSocket() {
    try {
        return AppPaths::standard().hookSocket();
    } catch (const std::runtime_error&) { // no home folder
        return {};
    }
}

std::optional<std::string> readStandardInput(std::FILE* input) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::array<char, chunkSize> chunk{};
    std::string bytes;
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), input);
        bytes.append(chunk.data(), got);
        if (bytes.size() > HookPayload::maximumBytes)
            return std::nullopt;
        // A short chunk means the end of the input or a failed read.
        if (got < chunk.size())
            return bytes;
    }
}

void writeLine(std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

HookContext processContext() {
    return HookContext::fromEnvironment(platform::processEnvironment(),
                                        platform::controllingTerminalName(::getppid()));
}

void endRunSilentlyAfter(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = endRunSilently;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

} // namespace corvane::hook
