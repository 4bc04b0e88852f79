#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Which file writes of Cursor's desktop agent stay with the user whatever else is true: writes
// outside the home folder, and writes to shell start-up files, credentials, agent and tool
// settings, login items, keychains, preferences and the support folders of this system and of
// Cursor. Plain text comparisons: no case folding, no "." or ".." and no symbolic links (the
// caller resolves links in both paths before asking).
struct CursorDesktopEditPolicy {
    static constexpr std::string_view outsideHome = "Edits outside the home folder stay manual";
    static constexpr std::string_view protectedPlace =
        "Edits to agent, login or Corvane settings stay manual";

    // Places relative to the home folder; each protects the file or folder of that name directly
    // in the home folder and everything below it.
    static constexpr std::array<std::string_view, 23> ownerOnly{".ssh",
                                                                ".gnupg",
                                                                ".aws",
                                                                ".config",
                                                                ".cursor",
                                                                ".codex",
                                                                ".claude",
                                                                ".zshrc",
                                                                ".zshenv",
                                                                ".zprofile",
                                                                ".zlogin",
                                                                ".zlogout",
                                                                ".bashrc",
                                                                ".bash_profile",
                                                                ".profile",
                                                                ".gitconfig",
                                                                ".netrc",
                                                                ".npmrc",
                                                                "Library/LaunchAgents",
                                                                "Library/Keychains",
                                                                "Library/Preferences",
                                                                "Library/Application Support/Corvane",
                                                                "Library/Application Support/Cursor"};

    // Where this system keeps the same things on Linux by default, protected in the same way: the
    // support folder, the preferences folder and the autostart entry that logs it in.
    static constexpr std::array<std::string_view, 3> ownerOnlyOnLinux{
        ".local/share/Corvane", ".config/Corvane", ".config/autostart/corvane.desktop"};

    // Why a write to `path` stays with the user, or nothing when it may be answered. `home` is
    // the home folder without a trailing "/". `protectedPlaces` are further absolute paths
    // protected with everything below them: the places this system actually uses when the
    // environment moves them away from their defaults (the support folder, the preferences
    // folder and the autostart entry).
    static std::optional<std::string> refusal(std::string_view path, std::string_view home,
                                              std::span<const std::string> protectedPlaces = {});
};

} // namespace corvane
