#pragma once

#include <array>
#include <string_view>

namespace corvane {

// Texts of Corvane's own that read otherwise on the two systems. They were written for the Mac,
// where the user has a "Mac account", terminals such as iTerm2, Corvane lives in the menu bar and
// the Codex CLI comes inside the Codex app; a Linux desktop has a computer, a user session,
// terminals of its own and a system tray, and the Codex CLI comes from npm with a daemon of its
// own. The table holds each text in both forms, side by side, and platformText() picks the one
// for the system the program is built for.
//
// Only Corvane's own words belong here. A text that Corvane looks for in another program's
// window (Cursor's "This Mac environment", for one) is that program's and stays as it is.
struct PlatformWording {
    std::string_view onMac;
    std::string_view onLinux;
};

// Whether the program is built for the Mac. A rule that one system has and the other has not
// (on Linux a continuation reaches no conversation while the Codex daemon is down; on the Mac the
// desktop app takes it) asks this where it is made.
#if defined(__APPLE__)
inline constexpr bool builtForTheMac = true;
#else
inline constexpr bool builtForTheMac = false;
#endif

// On Linux: the Codex CLI's app-server daemon, which stands in for the desktop app, does not
// answer. Every place of the Codex road that waits for it says this one sentence.
inline constexpr std::string_view codexDaemonNotRunning =
    "The Codex app-server daemon is not running; start it with \"codex app-server daemon start\"";

// On Linux: what Corvane does about the Codex daemon, where the Mac's Corvane would restart the
// desktop app for its connection. True whether the daemon answers now or not.
inline constexpr std::string_view codexDaemonStartedByYou =
    "Corvane does not start the Codex app-server daemon: start it with \"codex app-server daemon "
    "start\", and Corvane connects to it at its next check";

// On Linux: how an account whose chats the session history alone cannot tell apart is told.
inline constexpr std::string_view codexDaemonTellsTheAccount =
    "Legacy chat account is ambiguous; the Codex app-server daemon tells it once it runs: start it with "
    "\"codex app-server daemon start\"";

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
    // The Codex road. On Linux the Codex CLI, installed with npm, is the program Corvane drives,
    // and its app-server daemon stands in for the Codex desktop app: the texts say how to install
    // the one and start the other.
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "No usable Codex CLI was found: install it with \"npm install -g @openai/codex\", make "
                    "sure its codex command is on PATH, then reopen Corvane."},
    // What is wrong with a codex that was found but cannot be run, which the Mac words as none
    // found at all.
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "The codex that was found is not executable: make it so with \"chmod u+x\", or "
                    "reinstall the Codex CLI with \"npm install -g @openai/codex\"."},
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "The codex that was found is a folder, not the Codex CLI's program: remove it, or choose "
                    "the codex file that \"command -v codex\" prints."},
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "The codex that was found is not a regular file but a pipe, socket or device: remove it, "
                    "or choose the codex file that \"command -v codex\" prints."},
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "The codex that was found is a symbolic link to nothing: remove it, or reinstall the "
                    "Codex CLI with \"npm install -g @openai/codex\"."},
    PlatformWording{"No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
                    "Corvane.",
                    "The codex that was found is a loop of symbolic links: remove it, or reinstall the Codex "
                    "CLI with \"npm install -g @openai/codex\"."},
    PlatformWording{
        "Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's MacOS launcher "
        "is not the Codex CLI.",
        "Choose the Codex CLI's own program file, named codex, such as the one \"command -v "
        "codex\" prints."},
    PlatformWording{"Unlock the original account and open the supported Codex Desktop app",
                    codexDaemonNotRunning},
    PlatformWording{"The selected Codex/ChatGPT GUI must be running", codexDaemonNotRunning},
    PlatformWording{"Unlock the original account and open the selected Codex Desktop app",
                    "Your user session is locked; the message waits unsent until you unlock it (the Codex "
                    "app-server daemon is running)"},
    PlatformWording{"Open the supported Codex Desktop app before connecting", codexDaemonStartedByYou},
    PlatformWording{"Connect additional Codex profiles through their existing desktop service",
                    "Corvane does not start the Codex app-server daemon of an additional profile: start it "
                    "with \"codex app-server daemon start\", its CODEX_HOME set to the profile's folder"},
    PlatformWording{"Additional account needs its existing GUI control socket",
                    "Start the Codex app-server daemon of this additional profile with \"codex app-server "
                    "daemon start\", its CODEX_HOME set to the profile's folder"},
    PlatformWording{"Using captured local session formats because the structured Codex socket is "
                    "unavailable. Unknown sessions remain held.",
                    "Using captured local session formats because the Codex app-server daemon is not "
                    "running; start it with \"codex app-server daemon start\". Unknown sessions remain "
                    "held."},
    PlatformWording{"Codex app or bundled CLI override", "Codex CLI (codex command) override"},
    PlatformWording{"Leave empty to discover the installed Codex app automatically.",
                    "Leave empty to use the codex command found on PATH."},
    PlatformWording{"Desktop app or bundled CLI", "Codex CLI (codex command)"},
    // Whether an account's Codex delivery is qualified, and the chats and accounts it is for:
    // on Linux the conversations of the Codex CLI stand where the Mac has the desktop app's.
    PlatformWording{"Verify this Codex Desktop connection before starting work",
                    "Verify this Codex CLI connection before starting work"},
    PlatformWording{"Native Codex Desktop delivery qualified", "Native Codex CLI delivery qualified"},
    PlatformWording{"Verify the updated Codex Desktop connection", "Verify the updated Codex CLI connection"},
    PlatformWording{"Additional GUI context needs delivery qualification",
                    "Additional Codex profile needs delivery qualification"},
    PlatformWording{"Legacy chat account is ambiguous; native GUI identity is required",
                    codexDaemonTellsTheAccount},
    PlatformWording{"Legacy chat account is ambiguous; verify it in the native GUI",
                    codexDaemonTellsTheAccount},
    PlatformWording{"Choose a discovered Codex Desktop account and chat",
                    "Choose a discovered Codex account and chat"},
    PlatformWording{"Only Codex Desktop can auto-resume in v1",
                    "Only Codex conversations can auto-resume in v1"},
    PlatformWording{"Desktop unavailable; unlock the original account before continuing",
                    "Desktop unavailable; return to your user session and unlock it before continuing"},
    // Cursor's desktop window, which only the Mac's Accessibility interface reads and presses.
    PlatformWording{"Allow Corvane in System Settings \u203a Privacy & Security \u203a Accessibility",
                    "Cursor's desktop window cannot be read or its Run buttons pressed on Linux"},
    PlatformWording{"Allow Accessibility access for Cursor desktop delivery",
                    "Cursor's desktop window cannot be read or typed into on Linux"},
};

// The text as this system says it, given as it reads on the Mac. Evaluated while compiling: a
// text missing from the table does not compile, and the other form never reaches the program.
// Where the Mac says one text for cases that Linux words apart, this gives the first row's.
consteval std::string_view platformText(std::string_view mac) {
    for (const PlatformWording& wording : platformWordings)
        if (wording.onMac == mac)
            return builtForTheMac ? wording.onMac : wording.onLinux;
    throw "platformText: the text is not in platformWordings";
}

// The text as this system says it, given in both forms: for a case that Linux words apart from
// others the Mac says with the same text. The pair must be a row of the table.
consteval std::string_view platformText(std::string_view mac, std::string_view onLinux) {
    for (const PlatformWording& wording : platformWordings)
        if (wording.onMac == mac && wording.onLinux == onLinux)
            return builtForTheMac ? wording.onMac : wording.onLinux;
    throw "platformText: the pair is not in platformWordings";
}

} // namespace corvane
