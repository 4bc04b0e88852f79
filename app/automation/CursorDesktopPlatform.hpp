#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <string_view>

namespace corvane {

class Clock;
namespace platform {
class Accessibility;
class DesktopSession;
class IdleClock;
class WindowList;
class Workspace;
} // namespace platform

// Cursor's desktop app as the system knows it to the desktop: its bundle identifier.
inline constexpr std::string_view cursorBundleIdentifier = "com.todesktop.230313mzl4w4u92";

// The desktop facilities through which the Cursor desktop drivers reach Cursor's app and the
// user's session, and the clock that bounds their walks. Everything referred to outlives the
// drivers that hold this.
struct CursorDesktopPlatform {
    platform::Accessibility& accessibility;
    platform::Workspace& workspace;
    platform::DesktopSession& session;
    platform::IdleClock& idle;
    platform::WindowList& windowList;
    const Clock& clock;
    // Suspends the caller for the seconds given, as the clock counts them; fails only when the
    // caller is cancelled.
    std::function<boost::asio::awaitable<void>(double seconds)> sleep;
};

// Sleeps until the clock's continuous reading (which counts on while the machine sleeps) has
// moved on by the seconds given, on the caller's executor.
std::function<boost::asio::awaitable<void>(double seconds)> continuousSleep(const Clock& clock);

} // namespace corvane
