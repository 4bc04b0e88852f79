/*
 * Runs a program to its end under limits on time and output, and returns its output or translates
 * the failure into the domain's errors. capture() does all the work in one blocking call and keeps
 * nothing between calls.
 */
#include "networking/process/CommandLineQuery.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <chrono>
#include <cmath>

namespace corvane {
namespace {

constexpr std::size_t outputLimit = 65536;
constexpr auto terminationGrace = std::chrono::milliseconds(500);

// Rounds up so that a small positive limit never becomes zero: 0.0004 seconds gives 1 ms, and 12
// gives 12000. Negative values become 0.
std::chrono::milliseconds timeLimit(double seconds) {
    return std::chrono::milliseconds(static_cast<long long>(std::ceil(std::max(seconds, 0.0) * 1000)));
}

} // namespace

std::string CommandLineQuery::capture(const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments, double timeout,
                                      const std::optional<std::filesystem::path>& workingDirectory,
                                      std::stop_token stop) {
    platform::ChildResult result;
    try {
        result = platform::ChildProcess::runToEnd(
            {
                .program = executable,
                .arguments = arguments,
                .environment = platform::processEnvironment(),
                .workingDirectory = workingDirectory.value_or(std::filesystem::path()),
                .output = platform::ChildStream::Capture{outputLimit},
                .timeLimit = timeLimit(timeout),
                .terminationGrace = terminationGrace,
            },
            std::move(stop));
    } catch (const platform::ChildProcessError& error) {
        // Two reasons get errors of their own; the rest are rethrown unchanged. Exceptions of
        // other types are not caught here.
        switch (error.reason()) {
        case platform::ChildProcessError::Reason::timedOut:
            throw Refusal::unavailable(std::string(timedOut));
        case platform::ChildProcessError::Reason::outputTooLarge:
            throw DataFault(DataFault::tooLarge);
        default:
            throw;
        }
    }
    // Whatever an unsuccessful run printed is dropped.
    if (!result.succeeded())
        throw Refusal::unavailable(std::string(unverifiedAccount));
    // A member of a local is not moved implicitly on return, so std::move avoids copying the
    // output.
    return std::move(result.output);
}

} // namespace corvane
