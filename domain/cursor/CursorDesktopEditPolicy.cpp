/*
 * Decides by prefix comparison in two stages: the path must lie below home, then it is held
 * against the home-relative lists and the caller's absolute places.
 */
#include "domain/cursor/CursorDesktopEditPolicy.hpp"

#include <algorithm>

namespace corvane {
namespace {

// Whether the path is the place itself or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view place) {
    // The character after the prefix must be a slash: ".ssh" covers ".ssh/config" but not
    // ".sshrc".
    return path.starts_with(place) && (path.size() == place.size() || path[place.size()] == '/');
}

} // namespace

std::optional<std::string> CursorDesktopEditPolicy::refusal(std::string_view path, std::string_view home,
                                                            std::span<const std::string> protectedPlaces) {
    // The home folder itself is refused too, and with home "/home/me" so is "/home/me2/a". The
    // length test comes first, keeping the index in range.
    if (path.size() <= home.size() || !path.starts_with(home) || path[home.size()] != '/') {
        return std::string(outsideHome);
    }
    const std::string_view relative = path.substr(home.size() + 1);
    const auto protects = [&](std::string_view entry) { return isAtOrBelow(relative, entry); };
    if (std::ranges::any_of(ownerOnly, protects) || std::ranges::any_of(ownerOnlyOnLinux, protects) ||
        std::ranges::any_of(protectedPlaces,
                            [&](const std::string& place) { return isAtOrBelow(path, place); })) {
        return std::string(protectedPlace);
    }
    return std::nullopt;
}

} // namespace corvane
