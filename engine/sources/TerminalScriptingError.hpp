#pragma once

#include "domain/core/Error.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

// Why a terminal could not be read or typed into.
class TerminalScriptingError : public Error {
public:
    enum class Kind {
        notPermitted, // the system refused automation of the terminal
        notRunning,
        timedOut,
        failed, // anything else; the message says what
    };
    using enum Kind;

    explicit TerminalScriptingError(Kind kind);
    // A failure described by the terminal's own message.
    static TerminalScriptingError failure(std::string message);

    Kind kind() const noexcept { return kind_; }
    // The message of a failed call; empty for the other kinds.
    const std::string& message() const noexcept { return message_; }

    friend bool operator==(const TerminalScriptingError& a, const TerminalScriptingError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    TerminalScriptingError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

} // namespace corvane

template <>
struct std::hash<corvane::TerminalScriptingError> {
    std::size_t operator()(const corvane::TerminalScriptingError& error) const noexcept;
};
