#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

namespace corvane::platform {

// Whether the application starts when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // Registers or unregisters the application; throws the platform's error when it refuses.
    virtual void setEnabled(bool enabled) = 0;
    // Whether the application is registered now; never throws.
    virtual bool isEnabled() const = 0;
};

// The login item of a freedesktop session: an autostart entry that starts the program with
// launchArgument, by which the program knows it was started at login.
class AutostartLoginItem final : public LoginItem {
public:
    static constexpr std::string_view launchArgument = "--login-item";

    AutostartLoginItem(std::filesystem::path entry, std::filesystem::path program);
    // "corvane.desktop" in the autostart folder of the user's configuration folder, starting the
    // program file this process was started from (its new version, once an install replaced it).
    static AutostartLoginItem standard();

    // Writes the entry (0600, replaced atomically) or removes it; removing a missing entry is
    // no error.
    void setEnabled(bool enabled) override;
    // Enabled exactly when our entry exists and starts this program as a login item.
    bool isEnabled() const override;

    const std::filesystem::path& entry() const { return entry_; }

private:
    std::string execLine() const;

    std::filesystem::path entry_;
    std::filesystem::path program_;
};

} // namespace corvane::platform
