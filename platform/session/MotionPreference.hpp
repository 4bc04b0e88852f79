#pragma once

#include <memory>

namespace corvane::platform {

// The user's accessibility wish to keep movement on screen to a minimum.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;
    // True when the user asked for less motion; false when animations are welcome or the desktop
    // cannot be asked. Read anew on every call, so a changed setting counts at once.
    virtual bool reducesMotion() const = 0;
};

// The preference of a desktop that cannot be asked: motion is allowed.
class UnmanagedMotionPreference final : public MotionPreference {
public:
    bool reducesMotion() const override { return false; }
};

// This desktop's preference: the animation setting that the desktop's settings portal publishes
// on the user's session bus ("enable-animations" of "org.gnome.desktop.interface"), or the
// unmanaged preference when there is no session bus.
std::unique_ptr<MotionPreference> makeMotionPreference();

} // namespace corvane::platform
