/*
 * Joins two version parts into one text; a part that is present but empty stays empty.
 */
#include "app/presentation/VersionText.hpp"

namespace corvane {

std::string versionText(std::optional<std::string_view> shortVersion, std::optional<std::string_view> build) {
    return std::string(shortVersion.value_or("?")) + " (" + std::string(build.value_or("?")) + ")";
}

} // namespace corvane
