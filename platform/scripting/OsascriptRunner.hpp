#pragma once

#include "platform/scripting/ScriptRunner.hpp"

#include <chrono>
#include <string_view>

namespace corvane::platform {

// The script runner of this system: the "osascript" program found on PATH at each run, given the
// script on its standard input. Its result is its standard output less one final line feed; a
// failure is read from the error line it prints ("…: execution error: <message> (<number>)", or
// the same with "syntax error"). Where no "osascript" is found, as on Linux, every run fails with
// the message "AppleScript is not available on this system" and no number. A cancelled run ends
// the child (SIGTERM, then SIGKILL once the grace period has passed) and reaps it.
class OsascriptRunner final : public ScriptRunner {
public:
    explicit OsascriptRunner(std::chrono::milliseconds terminationGrace = std::chrono::seconds(1))
        : terminationGrace_(terminationGrace) {}

    boost::asio::awaitable<ScriptOutcome> run(std::string source) override;
    // Whether an "osascript" that this user may run is on PATH.
    bool installed() const override;

    // The error of the line that osascript prints on standard error for a failed script.
    static ScriptError parseError(std::string_view standardError);

private:
    std::chrono::milliseconds terminationGrace_;
};

} // namespace corvane::platform
