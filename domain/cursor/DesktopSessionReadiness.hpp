#pragma once

#include <optional>

namespace corvane {

// Whether the user's graphical session may be driven at all: it must be the user's own, on the
// console, and report itself unlocked through at least one of its two lock flags.
struct DesktopSessionReadiness {
    bool ownerMatches = false;
    std::optional<bool> onConsole;     // absent when not reported
    std::optional<bool> sessionLocked; // absent when not reported
    std::optional<bool> consoleLocked; // absent when not reported

    bool interactive() const {
        return ownerMatches && onConsole == true && sessionLocked != true && consoleLocked != true &&
               (sessionLocked.has_value() || consoleLocked.has_value());
    }

    friend bool operator==(const DesktopSessionReadiness&, const DesktopSessionReadiness&) = default;
};

} // namespace corvane
