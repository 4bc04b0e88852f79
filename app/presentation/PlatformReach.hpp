#pragma once

#include "domain/approval/PromptIdentifiers.hpp"

#include <string_view>

namespace corvane {

// Which of the desktop roads that need the Mac's own facilities this system has: reading and
// answering iTerm2's sessions (through AppleScript), reading Cursor's desktop window and pressing
// its Run buttons (through the Accessibility interface), and quitting and reopening the Codex
// desktop app so that it serves its status connection. Linux has none of them: there the Codex
// CLI's app-server daemon, which the user starts, stands in for the app. The pages show the
// controls of a missing road as unavailable, with the sentence below in place of their buttons,
// and the dashboard counts only what can run.
struct PlatformReach {
    bool terminalScreens = true;
    bool desktopControls = true;
    bool codexDesktopApp = true;

    // Everything the Mac offers.
    static constexpr PlatformReach mac() { return {}; }
    // Whether the prompt source can read anything here: the sources of iTerm2's screens and of
    // Cursor's desktop window need their roads; every other source runs anywhere.
    bool runs(const SourceID& source) const {
        if (source == SourceID::iTermScreens || source == SourceID::cursorScreens)
            return terminalScreens;
        if (source == SourceID::cursorDesktop)
            return desktopControls;
        return true;
    }

    // What the system this program is built for offers.
    static constexpr PlatformReach thisSystem() {
#if defined(__APPLE__)
        return mac();
#else
        return {.terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
#endif
    }

    friend constexpr bool operator==(const PlatformReach&, const PlatformReach&) = default;
};

// Why iTerm2's sessions are not read on a system without AppleScript.
inline constexpr std::string_view terminalScreensUnavailableText =
    "Not available on Linux: iTerm2 and its scripting do not run here, so no terminal screen is read; "
    "the local permission hook below covers Claude Code in every terminal on this computer.";
// Why Cursor's desktop window is neither read nor pressed on a system without Accessibility.
inline constexpr std::string_view desktopControlsUnavailableText =
    "Not available on Linux: Cursor's desktop window cannot be read or its Run buttons pressed here; "
    "the prompts that reach Corvane through Cursor's hooks are still answered.";
// Why no restart of the Codex desktop app is offered where its daemon stands in for it.
inline constexpr std::string_view codexDesktopAppUnavailableText =
    "Not available on Linux: Corvane does not start the Codex app-server daemon; once you start it, "
    "Corvane connects to it at its next check.";

} // namespace corvane
