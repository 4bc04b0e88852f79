/*
 * Assembles the desktop facilities as shared objects and lends them out as a view of references,
 * which keeps none of them alive by itself.
 */
#include "app/cursor/CursorDesktopFacilities.hpp"

#include "platform/accessibility/Accessibility.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"

namespace corvane {

std::shared_ptr<CursorDesktopFacilities>
CursorDesktopFacilities::standard(std::shared_ptr<const Clock> clock) {
    // Designated initialisers must follow the order in which the struct declares its fields.
    return std::make_shared<CursorDesktopFacilities>(CursorDesktopFacilities{
        .accessibility = std::make_shared<platform::UnavailableAccessibility>(),
        .workspace = std::make_shared<platform::SystemWorkspace>(),
        .session = platform::makeDesktopSession(),
        .idle = platform::makeIdleClock(),
        .windowList = std::make_shared<platform::EmptyWindowList>(),
        .clock = std::move(clock),
    });
}

CursorDesktopPlatform CursorDesktopFacilities::platform() const {
    // All six pointers must be set, since each is dereferenced here without a test; standard()
    // stores the clock as it is given.
    return CursorDesktopPlatform{
        .accessibility = *accessibility,
        .workspace = *workspace,
        .session = *session,
        .idle = *idle,
        .windowList = *windowList,
        .clock = *clock,
        .sleep = continuousSleep(*clock),
    };
}

} // namespace corvane
