/*
 * Runs a script by feeding its source to a child process and turning what the child leaves behind
 * into a text result or a ScriptError. A run looks the program up, starts the child with bounded
 * captures of both outputs and waits for it; success returns standard output, and failure hands
 * standard error to parseError. A program that is not found and a ChildProcessError also come back
 * as a ScriptError, without a number.
 */
#include "platform/scripting/OsascriptRunner.hpp"

#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/SearchPath.hpp"

#include <boost/asio/this_coro.hpp>
#include <charconv>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// Generous bounds: a listing of every terminal session's screen is the largest result expected.
constexpr std::size_t osascriptOutputLimit = 16 << 20;
constexpr std::size_t osascriptErrorLimit = 64 << 10;

// The first "osascript" in the absolute folders of PATH that this user may run.
std::optional<fs::path> findOsascriptProgram() {
    for (const std::string& folder : searchPathFolders()) {
        const fs::path candidate = fs::path(folder) / "osascript";
        std::error_code error;
        // With the error code passed in, a candidate that cannot be examined counts as no match
        // and the search goes on to the next folder.
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::string_view withoutOsascriptLineFeed(std::string_view text) {
    // Takes off one line feed at most: "a\n\n" becomes "a\n", so a line feed that belongs to the
    // result stays.
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    return text;
}

} // namespace

bool OsascriptRunner::installed() const {
    return findOsascriptProgram().has_value();
}

ScriptError OsascriptRunner::parseError(std::string_view standardError) {
    std::string_view line = withoutOsascriptLineFeed(standardError);
    std::string_view message = line;
    for (const std::string_view marker :
         {std::string_view("execution error: "), std::string_view("syntax error: ")}) {
        // Everything up to and including the marker is dropped. When neither marker occurs, the
        // whole text stays the message.
        if (const std::size_t at = line.find(marker); at != std::string_view::npos) {
            message = line.substr(at + marker.size());
            break;
        }
    }
    ScriptError error;
    // The number closes the line in parentheses: "Not authorized … (-1743)".
    if (message.ends_with(')')) {
        if (const std::size_t open = message.rfind(" ("); open != std::string_view::npos) {
            // For "Not authorized (-1743)", 22 characters with " (" at 14, this takes 22 - 14 - 3
            // = 5 characters from 16 on: "-1743".
            const std::string_view digits = message.substr(open + 2, message.size() - open - 3);
            int number = 0;
            const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
            if (failure == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
                error.number = number;
                message = message.substr(0, open);
            }
        }
    }
    // Empty text leaves the message absent instead of setting an empty string.
    if (!message.empty())
        error.message = std::string(message);
    return error;
}

boost::asio::awaitable<ScriptOutcome> OsascriptRunner::run(std::string source) {
    const std::optional<fs::path> program = findOsascriptProgram();
    if (!program)
        co_return ScriptError{std::nullopt, "AppleScript is not available on this system"};
    ChildProcessOptions options{
        .program = *program, .environment = processEnvironment(), .terminationGrace = terminationGrace_};
    options.input = ChildStream::Bytes{std::move(source)};
    options.output = ChildStream::Capture{osascriptOutputLimit};
    options.errorOutput = ChildStream::Capture{osascriptErrorLimit};
    ChildResult result;
    try {
        // The child is stopped and reaped if this coroutine is cancelled while it runs.
        ChildProcess child =
            ChildProcess::start(co_await boost::asio::this_coro::executor, std::move(options));
        result = co_await child.wait();
    } catch (const ChildProcessError& error) {
        co_return ScriptError{std::nullopt, error.what()};
    }
    if (result.succeeded())
        co_return std::string(withoutOsascriptLineFeed(result.output));
    co_return parseError(result.errorOutput);
}

} // namespace corvane::platform
