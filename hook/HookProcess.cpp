#include "hook/HookProcess.hpp"

#include "domain/hook/HookPayload.hpp"
#include "domain/json/JsonTextCutter.hpp"
#include "domain/text/NumberText.hpp"
#include "networking/hook/HookClient.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/process/FileLockHolder.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "platform/process/ProcessStartTime.hpp"
#include "platform/process/TerminalName.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <poll.h>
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

// Reads the input in chunks of at most 64 KiB until its end, a failed read or `until`, handing
// each to `take`; returns whether the input ended (or a read failed) before `until`. What had
// come by `until` is still read then, without waiting for more: input that had ended counts as
// ended, however little time it was given.
template <class Take>
bool readInChunks(int input, std::chrono::steady_clock::time_point until, Take take) {
    constexpr std::size_t chunkSize = 64 * 1024;
    std::array<char, chunkSize> chunk{};
    pollfd watched{.fd = input, .events = POLLIN, .revents = 0};
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int ready =
            ::poll(&watched, 1, static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60000)));
        if (ready == 0 && left.count() <= 0)
            return false;
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        // A descriptor that cannot be polled is read all the same: the read tells its end.
        const ssize_t got = ::read(input, chunk.data(), chunk.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return true;
        take(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
}

// What Corvane did not do in time with a request it stalled on, in words.
std::optional<std::string> stalledStep(HookClient::Stall stall) {
    const std::string acknowledgementWait = text::shortestDecimal(acknowledgementTimeout) + " seconds";
    switch (stall) {
    case HookClient::Stall::none:
        return std::nullopt;
    case HookClient::Stall::notAccepted:
        return "take the connection within " + acknowledgementWait;
    case HookClient::Stall::notRead:
        return "read the request within " +
               text::decimal(std::chrono::seconds(SocketFraming::writeTimeout).count()) + " seconds";
    case HookClient::Stall::notAcknowledged:
        return "acknowledge the request within " + acknowledgementWait;
    case HookClient::Stall::notDecided:
        return "decide the request within its deadline";
    }
    return std::nullopt;
}

// Why Corvane did not take up the request: `what` it did not do in time, and that its process is
// stopped where the kernel tells so.
std::string whyStalled(std::string_view what, const std::filesystem::path& instanceLock) {
    std::string why = "Corvane did not answer: it did not " + std::string(what);
    const auto holder = instanceLock.empty() ? std::nullopt : platform::fileLockHolder(instanceLock);
    const auto record = holder ? platform::processRecord(*holder) : std::nullopt;
    if (record && record->state == 'T')
        why += ", and its process is stopped";
    return why + ".";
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
    if (waited && outcome.neverListening)
        tellWhy(whyNotServed(corvane.instanceLock));
    if (const auto late = stalledStep(outcome.stall))
        tellWhy(whyStalled(*late, corvane.instanceLock));
    // A request that was only to be recorded has said why already: a Corvane that does not know
    // its mark may still have tried to count it down.
    if (outcome.decision == HookDecision::tooLittleTime && request.decidable())
        tellWhy(tooLittleTimeLine);
    return outcome.decision;
}

CutInput readStandardInputCuttingTexts(std::chrono::steady_clock::time_point until, int input) {
    CutInput read;
    std::optional<json::JsonTextCutter> cutter;
    std::size_t total = 0;
    read.ended = readInChunks(input, until, [&](std::string_view chunk) {
        total += chunk.size();
        if (read.beginningOnly)
            return;
        if (!cutter) {
            read.bytes.append(chunk);
            if (read.bytes.size() <= HookPayload::maximumBytes)
                return;
            // Over the limit: what was read is cut too, and the rest as it comes.
            cutter.emplace(CutInput::cutTextBytes);
            cutter->feed(read.bytes);
            std::string().swap(read.bytes);
        } else {
            cutter->feed(chunk);
        }
        if (cutter->output().size() > HookPayload::maximumBytes) {
            // Only counted from here on; what was kept may still name the event.
            read.beginningOnly = true;
            read.bytes = cutter->take();
            cutter.reset();
        }
    });
    if (cutter)
        read.bytes = cutter->take();
    if (total > HookPayload::maximumBytes)
        read.wholeBytes = total;
    return read;
}

RunTime::RunTime(double requestSeconds, unsigned runSeconds)
    : start_(std::chrono::steady_clock::now())
    , requestSeconds_(requestSeconds)
    , runSeconds_(runSeconds) {}

std::chrono::steady_clock::time_point RunTime::inputUntil() const {
    constexpr double recordAllowance = 0.5;
    const double seconds = std::min(requestSeconds_, static_cast<double>(runSeconds_) - recordAllowance);
    return start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(std::max(seconds, 0.0)));
}

double RunTime::requestLeft() const {
    return requestSeconds_ - secondsSinceStart();
}

double RunTime::runLeft() const {
    return static_cast<double>(runSeconds_) - secondsSinceStart();
}

double RunTime::secondsSinceStart() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void writeLine(std::string_view text) {
    answerBegun = 1;
    std::string line(text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void tellWhy(std::string_view sentence) {
    std::string line(sentence);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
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
