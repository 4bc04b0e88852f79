/*
 * Turns launch arguments into boolean switches and a map of flags by application name. Each
 * argument is compared with a table of exact texts and, if it has the right prefix, also split at
 * underscores by appFlag() with the help of nextPiece(). containsAppFlag() later looks up the
 * result.
 */
#include "kit/foundation/UITestLaunchArguments.hpp"

#include "domain/text/Text.hpp"
#include "platform/process/ProcessArguments.hpp"

#include <optional>
#include <unistd.h>

namespace corvane {
namespace {

constexpr std::string_view prefix = "UITEST_";

// The piece of `text` from `start` up to the next "_" after any underscores it starts with, and
// where the rest after that "_" begins (past the end when no "_" ends the piece).
struct Piece {
    std::string_view text;
    std::size_t rest;
};

// For "UITEST_APP_X", start 0 gives "UITEST" with rest 7, and start 7 gives "APP" with rest 11.
// When nothing but underscores remains from the start, there is no piece.
std::optional<Piece> nextPiece(std::string_view text, std::size_t start) {
    start = text.find_first_not_of('_', start);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = text.find('_', start);
    if (end == std::string_view::npos)
        return Piece{text.substr(start), text.size()};
    return Piece{text.substr(start, end - start), end + 1};
}

// The application name and flag of an argument "UITEST_<name>_<flag>", if it has both.
std::optional<std::pair<std::string_view, std::string_view>> appFlag(std::string_view argument) {
    const auto first = nextPiece(argument, 0);
    if (!first)
        return std::nullopt;
    const auto second = nextPiece(argument, first->rest);
    // "UITEST_APP" and "UITEST_APP_" both stop here, as no flag text follows the name. Further
    // underscores stay in the flag: "UITEST_APP__X" gives "_X".
    if (!second || second->rest >= argument.size())
        return std::nullopt;
    return std::pair{second->text, argument.substr(second->rest)};
}

} // namespace

UITestLaunchArguments::UITestLaunchArguments(const std::vector<std::string>& arguments) {
    // Pointers to members let one loop set any switch, and two texts can share a member.
    const std::pair<std::string_view, bool UITestLaunchArguments::*> switches[] = {
        {"--ui-testing", &UITestLaunchArguments::skipSplash},
        {"UITEST_SKIP_BRANDED_LAUNCH", &UITestLaunchArguments::skipSplash},
        {"UITEST_RESET_STATE", &UITestLaunchArguments::resetState},
        {"UITEST_SCREENSHOT_MODE", &UITestLaunchArguments::screenshotMode},
        {"UITEST_SEEDED_DATA", &UITestLaunchArguments::seededData},
        {"UITEST_DEGRADED_START", &UITestLaunchArguments::degradedStart},
        {"UITEST_PERMISSION_DENIED", &UITestLaunchArguments::permissionDenied},
    };
    for (const std::string& argument : arguments) {
        for (const auto& [expected, flag] : switches)
            if (argument == expected)
                this->*flag = true;
        if (!argument.starts_with(prefix))
            continue;
        // The views point into `argument`, so both are copied into strings that the map owns.
        if (const auto found = appFlag(argument))
            appFlags[std::string(found->first)].insert(std::string(found->second));
    }
}

UITestLaunchArguments UITestLaunchArguments::current() {
    // When no argument list is obtained, an empty one leaves every switch off.
    return UITestLaunchArguments(platform::processArguments(::getpid()).value_or(std::vector<std::string>{}));
}

bool UITestLaunchArguments::containsAppFlag(std::string_view flag, std::string_view app) const {
    const auto found = appFlags.find(text::uppercased(app));
    return found != appFlags.end() && found->second.contains(text::uppercased(flag));
}

} // namespace corvane
