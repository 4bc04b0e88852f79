#pragma once

#include <optional>
#include <sys/types.h>
#include <vector>

namespace corvane::platform {

// The bounds of a window as the window server reports them; each value may be missing.
struct WindowBounds {
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> width;
    std::optional<double> height;
    friend bool operator==(const WindowBounds&, const WindowBounds&) = default;
};

// One window of the window server's list.
struct WindowListEntry {
    pid_t ownerPID = 0;
    int layer = 0; // 0 for ordinary application windows
    std::optional<WindowBounds> bounds;
    bool onScreen = false; // shown on the current desktop space
    friend bool operator==(const WindowListEntry&, const WindowListEntry&) = default;
};

// The window server's list of every window, on screen or not, desktop elements left out.
class WindowList {
public:
    virtual ~WindowList() = default;
    virtual std::vector<WindowListEntry> windows() = 0;
};

// The list on a system whose window server cannot be asked (Linux): empty, so every check that
// needs a window to be seen fails closed.
class EmptyWindowList final : public WindowList {
public:
    std::vector<WindowListEntry> windows() override { return {}; }
};

} // namespace corvane::platform
