#pragma once

#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <string>
#include <variant>

namespace corvane {

// The Cursor execution backend's answer to a desktop permission request.
namespace cursorDesktopRegistration {

// The request was verified: wait for its card.
struct Registered {
    CursorPendingDesktopCommand command;
    friend bool operator==(const Registered&, const Registered&) = default;
};

// The request stays with the user; the reason is shown unchanged.
struct Refused {
    std::string reason;
    friend bool operator==(const Refused&, const Refused&) = default;
};

} // namespace cursorDesktopRegistration

using CursorDesktopRegistration =
    std::variant<cursorDesktopRegistration::Registered, cursorDesktopRegistration::Refused>;

} // namespace corvane
