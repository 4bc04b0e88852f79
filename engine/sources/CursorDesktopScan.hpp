#pragma once

#include "domain/cursor/CursorAXNode.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One reading of Cursor's desktop windows. A reading that could not be made carries an issue, a
// sentence for the user, and no windows.
struct CursorDesktopScan {
    std::vector<CursorAXNode> windows; // one tree per window
    // The identifier of the conversation selected in the window, as read (it may be a JSON string
    // literal).
    std::optional<std::string> selectedConversation{};
    std::optional<std::string> cursorVersion{}; // the running Cursor's version
    bool complete = false;                      // every window was read within the reader's bounds
    std::int64_t nodeCount = 0;                 // elements read
    double elapsed = 0;                         // seconds the reading took
    // Why the window could not be read: Accessibility not allowed, the desktop locked, Cursor not
    // running exactly once, ...
    std::optional<std::string> issue{};

    friend bool operator==(const CursorDesktopScan&, const CursorDesktopScan&) = default;
};

} // namespace corvane
