#include "hook/HookProcess.hpp"

#include "domain/hook/HookPayload.hpp"
#include "domain/json/JsonTextCutter.hpp"
#include "domain/text/NumberText.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/process/FileLockHolder.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/ProcessStartTime.hpp"
#include "platform/process/TerminalName.hpp"
#include "storage/paths/AppPaths.hpp"

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/uio.h>
#include <unistd.h>

namespace corvane::hook {
namespace {

// What the end of the run writes, and whether the run's own answer has begun (then the end adds
// nothing, so that the output never holds two answers).
std::string_view fallbackAnswer;
volatile std::sig_atomic_t answerBegun = 0;

void endRun(int) {
    // Only async-signal-safe calls here; anything still buffered for standard output is dropped.
    if (answerBegun == 0 && !fallbackAnswer.empty()) {
        const struct iovec line[] = {
            {.iov_base = const_cast<char*>(fallbackAnswer.data()), .iov_len = fallbackAnswer.size()},
            {.iov_base = const_cast<char*>("\n"), .iov_len = 1},
        };
        [[maybe_unused]] const ssize_t written = ::writev(STDOUT_FILENO, line, 2);
    }
    ::_exit(0);
}

// Reads the input in chunks of at most 64 KiB until its end or a failed read, handing each to
// `take`.
template <class Take>
void readInChunks(std::FILE* input, Take take) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::array<char, chunkSize> chunk{};
    for (;;) {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), input);
        take(std::string_view(chunk.data(), got));
        // A short chunk means the end of the input or a failed read.
        if (got < chunk.size())
            return;
    }
}

// Why a Corvane that was starting while the hook waited served no hook socket.
std::string whyNotServed(const std::filesystem::path& instanceLock) {
    if (corvaneStarting(instanceLock))
        return "Corvane did not answer: it was still starting when the request's deadline passed.";
    if (platform::fileLockHolder(instanceLock))
        return "Corvane did not answer: it has not served its hook socket in the " +
               text::decimal(static_cast<std::int64_t>(startingGrace)) + " seconds since it started.";
    return "Corvane did not answer: it quit before it served its hook socket.";
}

} // namespace

CorvaneLocation corvaneLocation() {
    try {
        // The tool is linked statically, so it reads the local password file itself.
        const AppPaths paths = AppPaths::standard(platform::PasswordLookup::localFile);
        return {.hookSocket = paths.hookSocket(), .instanceLock = paths.instanceLock()};
    } catch (const std::runtime_error&) { // no home folder
        return {};
    }
}

bool corvaneStarting(const std::filesystem::path& instanceLock) {
    if (instanceLock.empty())
        return false;
    const auto holder = platform::fileLockHolder(instanceLock);
    if (!holder)
        return false;
    const auto started = platform::processStartTime(*holder);
    if (!started)
        return false;
    const double startedAt = static_cast<double>(started->seconds) + started->microseconds / 1e6;
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The start time has whole seconds of the boot time in it: a process may seem to have
    // started up to a second in the future.
    return now - startedAt < startingGrace;
}

std::optional<HookDecision> askCorvane(const HookRequest& request, const CorvaneLocation& corvane) {
    bool waited = false;
    const HookClient::Outcome outcome =
        HookClient::send(request, corvane.hookSocket, acknowledgementTimeout, [&] {
            const bool starting = corvaneStarting(corvane.instanceLock);
            waited = waited || starting;
            return starting;
        });
    if (waited && outcome.neverListening) {
        const std::string line = whyNotServed(corvane.instanceLock) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return outcome.decision;
}

CutInput readStandardInputCuttingTexts(std::FILE* input) {
    std::string bytes;
    std::optional<json::JsonTextCutter> cutter;
    bool overEvenCut = false;
    std::size_t total = 0;
    readInChunks(input, [&](std::string_view chunk) {
        total += chunk.size();
        if (overEvenCut)
            return;
        if (!cutter) {
            bytes.append(chunk);
            if (bytes.size() <= HookPayload::maximumBytes)
                return;
            // Over the limit: what was read is cut too, and the rest as it comes.
            cutter.emplace(CutInput::cutTextBytes);
            cutter->feed(bytes);
            std::string().swap(bytes);
        } else {
            cutter->feed(chunk);
        }
        if (cutter->output().size() > HookPayload::maximumBytes) {
            overEvenCut = true;
            cutter.reset();
        }
    });
    if (overEvenCut)
        return CutInput{.bytes = std::nullopt, .wholeBytes = total};
    if (!cutter)
        return CutInput{.bytes = std::move(bytes), .wholeBytes = std::nullopt};
    return CutInput{.bytes = cutter->take(), .wholeBytes = total};
}

void writeLine(std::string_view text) {
    answerBegun = 1;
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
    endRunAfter(seconds, {});
}

void endRunAfter(unsigned seconds, std::string_view fallback) {
    fallbackAnswer = fallback;
    struct sigaction action {};
    action.sa_handler = endRun;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
}

} // namespace corvane::hook
