#pragma once

#include "app/automation/CursorDesktopPlatform.hpp"

#include <memory>

namespace corvane {

// The desktop facilities the Cursor runtime owns for its desktop driver and its desktop approval
// surface, which only refer to them: Accessibility, the workspace, the user's session, the idle
// time and the window list, with the clock that bounds their walks.
struct CursorDesktopFacilities {
    std::shared_ptr<platform::Accessibility> accessibility;
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::DesktopSession> session;
    std::shared_ptr<platform::IdleClock> idle;
    std::shared_ptr<platform::WindowList> windowList;
    std::shared_ptr<const Clock> clock;

    // This system's facilities: on Linux Accessibility is not trusted and the window list is empty,
    // so every desktop step of Cursor reports that it cannot act.
    static std::shared_ptr<CursorDesktopFacilities> standard(std::shared_ptr<const Clock> clock);

    // The view the drivers hold; this object must outlive them.
    CursorDesktopPlatform platform() const;
};

} // namespace corvane
