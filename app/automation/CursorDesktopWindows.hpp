#pragma once

#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <sys/types.h>
#include <vector>

namespace corvane {

// The window and activity checks of the desktop steps: which of Cursor's windows are where,
// whether a step may act while the user works, and closing Settings again.
class CursorDesktopWindows {
public:
    // Windows of a process in the window server's list.
    struct Census {
        int onScreen = 0;
        int elsewhere = 0;
        std::vector<CursorDesktopCreation::Frame> frames; // of the on-screen ones
    };

    CursorDesktopWindows(const CursorDesktopDriverState& state, const CursorElementReader& elements);

    bool isAgentsWindow(const platform::AXElement& window) const;
    // The process's ordinary windows at least 200 points tall; the frames only when every
    // on-screen one has complete bounds.
    Census census(pid_t pid) const;
    // Whether a step may act now: the desktop is interactive and the driver not suspended, and
    // for an automatic step Cursor is not the active application, for a manual one it is and the
    // user has been idle for at least 5 s.
    bool activityGate(bool manual, const platform::RunningApplication& cursor) const;
    // Presses the window's one "Close Settings" control while the activity gate passes; never fails.
    void closeSettings(bool manual, const platform::RunningApplication& cursor,
                       const platform::AXElement& window) const;

private:
    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
};

} // namespace corvane
