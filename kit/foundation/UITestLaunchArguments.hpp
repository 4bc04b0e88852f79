#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What an automated interface test asks of the application through its launch arguments. An
// argument counts only when it equals the expected text exactly.
struct UITestLaunchArguments {
    bool skipSplash = false;       // "--ui-testing" or "UITEST_SKIP_BRANDED_LAUNCH"
    bool resetState = false;       // "UITEST_RESET_STATE"
    bool screenshotMode = false;   // "UITEST_SCREENSHOT_MODE"
    bool seededData = false;       // "UITEST_SEEDED_DATA"
    bool degradedStart = false;    // "UITEST_DEGRADED_START"
    bool permissionDenied = false; // "UITEST_PERMISSION_DENIED"
    // Flags by application name, from every argument "UITEST_<name>_<flag>": the name ends at the
    // first "_" after it (empty pieces between underscores are skipped) and the flag is the whole
    // rest, underscores included. "UITEST_RESET_STATE" therefore also adds STATE under RESET.
    std::map<std::string, std::set<std::string>> appFlags;

    UITestLaunchArguments() = default;
    explicit UITestLaunchArguments(const std::vector<std::string>& arguments);

    // From the arguments this process was started with.
    static UITestLaunchArguments current();

    // Whether the flag is set for the application, both upper-cased first; names and flags are
    // stored as given, so only those written in upper case can match.
    bool containsAppFlag(std::string_view flag, std::string_view app) const;

    friend bool operator==(const UITestLaunchArguments&, const UITestLaunchArguments&) = default;
};

} // namespace corvane
