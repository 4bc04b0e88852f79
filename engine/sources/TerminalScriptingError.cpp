/*
 * Builds the errors of terminal calls, giving each a readable sentence for the base class while
 * keeping the terminal's own message apart, and hashes them.
 */
#include "engine/sources/TerminalScriptingError.hpp"

#include "domain/core/Hash.hpp"

#include <utility>

namespace corvane {
namespace {

std::string sentence(TerminalScriptingError::Kind kind) {
    switch (kind) {
    case TerminalScriptingError::notPermitted:
        return "The system does not allow Corvane to control the terminal.";
    case TerminalScriptingError::notRunning:
        return "The terminal is not running.";
    case TerminalScriptingError::timedOut:
        return "The terminal did not answer in time.";
    case TerminalScriptingError::failed:
        break;
    }
    return "The terminal could not be scripted.";
}

} // namespace

TerminalScriptingError::TerminalScriptingError(Kind kind)
    : TerminalScriptingError(kind, std::string()) {}

// failure("no window") has "no window" as both texts; failure("") falls back to the general
// sentence and leaves message() empty. The base is initialised first, so `message` is still intact
// when it is read there.
TerminalScriptingError::TerminalScriptingError(Kind kind, std::string message)
    : Error(kind == failed && !message.empty() ? message : sentence(kind))
    , kind_(kind)
    , message_(std::move(message)) {}

TerminalScriptingError TerminalScriptingError::failure(std::string message) {
    return TerminalScriptingError(failed, std::move(message));
}

} // namespace corvane

std::size_t std::hash<corvane::TerminalScriptingError>::operator()(
    const corvane::TerminalScriptingError& error) const noexcept {
    // Uses the same two fields as operator==, so equal errors hash alike.
    return corvane::hashValues(static_cast<int>(error.kind()), error.message());
}
