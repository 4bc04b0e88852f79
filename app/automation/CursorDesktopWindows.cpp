/*
 * Decides whether a desktop step may act at this moment and describes where Cursor's windows are.
 * Two sources are used: accessibility attributes identify the Agents window and the closing
 * control, while the window server's list supplies the counts and frames. Nothing is cached, so
 * each call reflects the desktop as it is then, and closing Settings passes the same gate as the
 * other steps.
 */
#include "app/automation/CursorDesktopWindows.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "platform/workspace/Workspace.hpp"

#include <exception>

namespace corvane {

using platform::AXElement;

CursorDesktopWindows::CursorDesktopWindows(const CursorDesktopDriverState& state,
                                           const CursorElementReader& elements)
    : state_(state)
    , elements_(elements) {}

// Both attributes must match exactly; one that cannot be read makes the answer false.
bool CursorDesktopWindows::isAgentsWindow(const AXElement& window) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    return stringAttribute(accessibility, window, "AXTitle") == "Cursor Agents" &&
           stringAttribute(accessibility, window, "AXSubrole") == "AXStandardWindow";
}

CursorDesktopWindows::Census CursorDesktopWindows::census(pid_t pid) const {
    Census census;
    bool framesComplete = true;
    for (const platform::WindowListEntry& entry : state_.platform.windowList.windows()) {
        // Layer 0 holds ordinary windows, which leaves out menus and overlays. An entry without a
        // height is skipped, and a height of exactly 200 counts.
        if (entry.ownerPID != pid || entry.layer != 0 || !entry.bounds || !entry.bounds->height ||
            *entry.bounds->height < 200)
            continue;
        if (!entry.onScreen) {
            ++census.elsewhere;
            continue;
        }
        ++census.onScreen;
        const platform::WindowBounds& bounds = *entry.bounds;
        if (bounds.x && bounds.y && bounds.width)
            census.frames.push_back({*bounds.x, *bounds.y, *bounds.width, *bounds.height});
        else
            framesComplete = false;
    }
    // A partial list would hide a window from whoever checks the frames. With two windows on
    // screen and one lacking its width, onScreen is 2 and frames is empty.
    if (!framesComplete)
        census.frames.clear();
    return census;
}

bool CursorDesktopWindows::activityGate(bool manual, const platform::RunningApplication& cursor) const {
    if (!state_.interactive() || state_.suspended)
        return false;
    // Whether Cursor is in front is asked now, not taken from when the application was listed.
    const bool active = state_.isActive(cursor.pid);
    if (!manual)
        return !active;
    return active && state_.idleFor(CursorDesktopDriverState::minimumIdleSeconds);
}

void CursorDesktopWindows::closeSettings(bool manual, const platform::RunningApplication& cursor,
                                         const AXElement& window) const {
    if (!activityGate(manual, cursor))
        return;
    std::vector<AXElement> elements;
    // The walk throws on an oversized tree. As this also runs while another failure is being
    // handled, that exception would replace the real reason.
    try {
        elements = elements_.boundedWalk(window);
    } catch (const std::exception&) {
        return;
    }
    std::vector<AXElement> closers;
    for (const AXElement& element : elements) {
        if (stringAttribute(state_.platform.accessibility, element, "AXDescription") == "Close Settings")
            closers.push_back(element);
    }
    // Several matches are left alone, and the result of the press is not reported.
    if (closers.size() == 1)
        state_.platform.accessibility.performAction(closers.front(), "AXPress");
}

} // namespace corvane
