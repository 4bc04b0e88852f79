#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <variant>

namespace corvane::platform {

// What a failed script reports: its error number and message, either of which may be missing.
struct ScriptError {
    std::optional<int> number;
    std::optional<std::string> message;

    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// A script's result as text, or the error it failed with.
using ScriptOutcome = std::variant<std::string, ScriptError>;

// Runs AppleScript source text: the scripting host of the desktop, where the system has one.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;

    // Compiles and runs the script and gives its result, or the error it failed with; never
    // throws for a script that fails. Cancelling the awaiting coroutine stops the script.
    virtual boost::asio::awaitable<ScriptOutcome> run(std::string source) = 0;
    // Whether the scripting host is there at all; without it every script fails.
    virtual bool installed() const { return true; }
};

} // namespace corvane::platform
