#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "app/presentation/settings/SettingsLook.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// What the Cursor setup shows from the worker's snapshot: the readiness line, one row per
// capability, and which of its buttons may be pressed.
struct CursorSetupPresentation {
    // A capability as a row: the title, the guidance the user reads and, when the guidance
    // rewrote it, the reason itself below.
    struct CapabilityRow {
        std::string title;
        ToneLine guidance;
        std::optional<std::string> reason{};

        friend bool operator==(const CapabilityRow&, const CapabilityRow&) = default;
    };

    // What the page itself knows when it draws its buttons.
    struct PageState {
        bool busy = false;             // a command of this page is running
        bool paused = false;           // automation is paused
        bool approvalsEnabled = false; // the Cursor approval setting
        bool hooksInstalled = false;   // Corvane's hooks are in Cursor's hook file
    };

    struct Buttons {
        bool refresh = false;
        bool useCurrentAccount = false;
        bool reviewWaitingPrompt = false;
        bool previewInstall = false;
        bool remove = false;

        friend bool operator==(const Buttons&, const Buttons&) = default;
    };

    // Why each button that may not be pressed is disabled, shown as its tooltip; empty for a
    // button that may be pressed.
    struct DisabledReasons {
        std::string refresh;
        std::string useCurrentAccount;
        std::string reviewWaitingPrompt;
        std::string previewInstall;
        std::string remove;

        friend bool operator==(const DisabledReasons&, const DisabledReasons&) = default;
    };

    static std::string_view readinessLine(const std::optional<WorkerSnapshot>& snapshot);
    // What to do to set Cursor up: without the desktop window, no Run prompt to verify, and the
    // Cursor CLI first, which the hooks' road needs for the account.
    static std::string_view guide(PlatformReach reach = PlatformReach::thisSystem());
    // An absent capability is still being checked: "Checking…", in orange.
    static CapabilityRow capabilityRow(std::string title, const std::optional<AgentCapability>& capability);
    // Hooks not installed yet say how to install them here, with the button this page has. The
    // worker reads Cursor's hook file every few seconds; the page's own reading of it
    // (`hooksInstalled`) is newer, so that an install or a removal shows at once and the row never
    // contradicts its outcome line.
    static CapabilityRow nativeHooks(const std::optional<WorkerSnapshot>& snapshot, bool hooksInstalled);
    // Where Cursor's desktop window cannot be read: the sentence why, with nothing to set up.
    static CapabilityRow desktopApprovals(const std::optional<WorkerSnapshot>& snapshot,
                                          PlatformReach reach = PlatformReach::thisSystem());
    static Buttons buttons(const std::optional<WorkerSnapshot>& snapshot, PageState page);
    // While Cursor's account cannot be read, "Use current Cursor account" says why, in the words
    // of the Overview's Cursor card (DashboardPresentation::cursorAccountStep).
    static DisabledReasons disabledReasons(const std::optional<WorkerSnapshot>& snapshot, PageState page);
};

} // namespace corvane
