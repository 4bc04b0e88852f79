#pragma once

#include "engine/sources/TerminalScriptingError.hpp"
#include "platform/scripting/ScriptRunner.hpp"

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvane {

class SerialGate;
namespace platform {
class Logger;
}

// Runs AppleScript, the only place in the system that does. Scripts run one at a time on the
// executor's own strand, in the order they were handed over; a caller never waits longer than
// its deadline, even when the scripted application hangs; and every failure reaches the caller
// as a TerminalScriptingError, logged once by its kind alone ("AppleScript failed: notPermitted")
// to the log it is given, the "applescript" category: the message of a failed script may quote
// the text it was typing.
//
// A caller whose deadline passes first gets `timedOut` at that moment; its script is stopped
// (a script's child process is ended and reaped) and its late outcome dropped, and the executor
// becomes stuck for good: a script that ignores being stopped may still hold the strand, so the
// owner replaces a stuck executor rather than queue behind it. Made with std::make_shared: the
// scripts and deadlines in flight keep it alive; a script that answers first stops its deadline,
// so no timer outlives its call.
class AppleScriptExecutor : public std::enable_shared_from_this<AppleScriptExecutor> {
public:
    // Waits the given time, the deadline of each call, and ends with an error when cancelled, as
    // a timer does. The default is a timer on the pool.
    using Sleep = std::function<boost::asio::awaitable<void>(std::chrono::seconds)>;

    AppleScriptExecutor(boost::asio::any_io_executor pool, std::shared_ptr<platform::ScriptRunner> runner,
                        std::shared_ptr<platform::Logger> log, Sleep sleep = {});
    ~AppleScriptExecutor();
    AppleScriptExecutor(const AppleScriptExecutor&) = delete;
    AppleScriptExecutor& operator=(const AppleScriptExecutor&) = delete;

    // The script's result as text. Throws TerminalScriptingError; `timedOut` once the deadline's
    // whole seconds (its fraction dropped) have passed since the call.
    boost::asio::awaitable<std::string> run(std::string source, std::chrono::duration<double> deadline);

    // Whether a deadline has passed before its script's outcome. Never reset.
    bool stuck() const noexcept { return stuck_.load(); }
    // Whether the scripting host is there to run scripts at all.
    bool hostInstalled() const { return runner_->installed(); }

    // The failure a script's error stands for: -1743 and -1744 `notPermitted`; -600, -609 and
    // -10810 `notRunning`; -1712 `timedOut`; any other number (0 when missing) `failed` with the
    // message, or "AppleScript error <number>" when there is none.
    static TerminalScriptingError scriptingError(const platform::ScriptError& error);

private:
    struct Call;

    // Runs the script once the scripts handed over before it are done; holds the executor alive.
    static boost::asio::awaitable<platform::ScriptOutcome>
    runInTurn(std::shared_ptr<AppleScriptExecutor> self, std::string source);

    boost::asio::any_io_executor pool_;
    boost::asio::strand<boost::asio::any_io_executor> strand_;
    std::shared_ptr<platform::ScriptRunner> runner_;
    std::shared_ptr<platform::Logger> log_;
    Sleep sleep_;
    std::unique_ptr<SerialGate> gate_; // used on strand_ only
    std::atomic<bool> stuck_ = false;
};

} // namespace corvane
