#pragma once

#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "engine/sources/CursorDesktopScan.hpp"
#include "engine/sources/CursorRunPress.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// Cursor's desktop window as the Cursor desktop approval source reaches it: read it, and press
// the Run control of one request's card. The implementation over the platform's Accessibility
// interface lives with the other desktop drivers; the source knows only this interface.
class CursorDesktopApprovalSurface {
public:
    virtual ~CursorDesktopApprovalSurface() = default;

    // One reading of every Cursor window. Never fails: a window that cannot be read gives a
    // reading with an issue.
    virtual boost::asio::awaitable<CursorDesktopScan> scan() = 0;
    // Reads the window again, finds the request's card and presses its Run control at most once.
    virtual boost::asio::awaitable<CursorRunPress> pressRun(CursorPendingDesktopCommand command) = 0;
};

} // namespace corvane
