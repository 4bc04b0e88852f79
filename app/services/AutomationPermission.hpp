#pragma once

#include <functional>
#include <string_view>

namespace corvane {

// Whether Corvane may script another application.
enum class AutomationPermission { granted, denied, notAsked, appNotRunning, unknown };

// The permission to script the application with the given identifier, asking the user when
// `ask` is true. May block while the user is asked, so it is called off the main thread. This
// platform has no per-application scripting permission to ask for, so it answers unknown.
AutomationPermission checkAutomationPermission(std::string_view bundleIdentifier, bool ask);

// Opens the system's privacy settings for scripting other applications; this platform has
// none, so nothing opens.
void openAutomationPrivacySettings();

// The two operations above, replaceable in tests.
struct AutomationServices {
    std::function<AutomationPermission(std::string_view bundleIdentifier, bool ask)> check =
        checkAutomationPermission;
    std::function<void()> openPrivacySettings = openAutomationPrivacySettings;
};

} // namespace corvane
