#pragma once

#include <array>
#include <string_view>

namespace corvane {

// Texts of Corvane's own that name the machine it runs on, or programs only it has. They were
// written for the Mac, where the user has a "Mac account", terminals such as iTerm2 and Corvane
// lives in the menu bar; a Linux desktop has a computer, a user session, terminals of its own and
// a system tray. The table holds each text in both forms, side by side, and platformText() picks
// the one for the system the program is built for.
//
// Only Corvane's own words belong here. A text that Corvane looks for in another program's
// window (Cursor's "This Mac environment", for one) is that program's and stays as it is.
struct PlatformWording {
    std::string_view onMac;
    std::string_view onLinux;
};

inline constexpr std::array platformWordings{
    PlatformWording{"The Mac went to sleep", "This computer went to sleep"},
    PlatformWording{"How Corvane behaves on this Mac.", "How Corvane behaves on this computer."},
    PlatformWording{"Keep this Mac awake on AC while waiting",
                    "Keep this computer awake on AC while waiting"},
    PlatformWording{"Does not unlock the Mac or keep an inactive Mac account available.",
                    "Does not unlock this computer or keep an inactive user session available."},
    PlatformWording{"Window & menu bar", "Window & system tray"},
    PlatformWording{"Close hides the window. Reopen it from the menu bar. Quit stops automation gracefully "
                    "and preserves accepted turns.",
                    "Close hides the window. Reopen it from the tray icon. Quit stops automation gracefully "
                    "and preserves accepted turns."},
    PlatformWording{"Return to this Mac account and unlock it. Current work is kept.",
                    "Return to your user session and unlock it. Current work is kept."},
    PlatformWording{"Return to this Mac account and unlock it. Existing work and qualification records are "
                    "retained.",
                    "Return to your user session and unlock it. Existing work and qualification records are "
                    "retained."},
    PlatformWording{"Return to this Mac account and unlock it. Current checks and receipts stay here until "
                    "you are back.",
                    "Return to your user session and unlock it. Current checks and receipts stay here until "
                    "you are back."},
    PlatformWording{"Keep Cursor open on this Mac account with its native Allowlist policy. Unknown prompts "
                    "and policy denials wait for you. Show one recognized Run prompt to verify the current "
                    "connection.",
                    "Keep Cursor open in your user session with its native Allowlist policy. Unknown prompts "
                    "and policy denials wait for you."},
    PlatformWording{
        "Claude Code asks Corvane before showing its own prompt, in any terminal \u2014 Terminal, VS "
        "Code, Ghostty, iTerm2 \u2014 even with the screen locked. Sessions started before "
        "installing need a restart.",
        "Claude Code asks Corvane before showing its own prompt, in any terminal \u2014 GNOME "
        "Terminal, Konsole, VS Code, Ghostty \u2014 even with the screen locked. Sessions started "
        "before installing need a restart."},
    PlatformWording{"Settings and activity from Corvane 1.0 are still on this Mac. Nothing reads them any "
                    "more; the encrypted backup cannot be opened without the old key.",
                    "Settings and activity from Corvane 1.0 are still on this computer. Nothing reads them "
                    "any more; the encrypted backup cannot be opened without the old key."},
};

// The text as this system says it, given as it reads on the Mac. Evaluated while compiling: a
// text missing from the table does not compile, and the other form never reaches the program.
consteval std::string_view platformText(std::string_view mac) {
    for (const PlatformWording& wording : platformWordings)
        if (wording.onMac == mac) {
#if defined(__APPLE__)
            return wording.onMac;
#else
            return wording.onLinux;
#endif
        }
    throw "platformText: the text is not in platformWordings";
}

} // namespace corvane
