#pragma once

#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace corvane {

// What the matcher answers for one scan of Cursor's window.
namespace cursorDesktopApprovalMatch {

// Something waits in the window but may not be answered automatically; the reason is shown to
// the user unchanged.
struct Unbound {
    std::string reason;
    friend bool operator==(const Unbound&, const Unbound&) = default;
};

// Press the element whose handle is `runHandle` (from the same scan) to approve `command`.
struct Ready {
    std::int64_t runHandle = 0;
    CursorPendingDesktopCommand command;
    friend bool operator==(const Ready&, const Ready&) = default;
};

// Nothing in the window waits for an answer.
struct None {
    friend bool operator==(const None&, const None&) = default;
};

} // namespace cursorDesktopApprovalMatch

using CursorDesktopApprovalMatch =
    std::variant<cursorDesktopApprovalMatch::Unbound, cursorDesktopApprovalMatch::Ready,
                 cursorDesktopApprovalMatch::None>;

} // namespace corvane
