#include "storage/paths/AppPaths.hpp"

#include "platform/HomeDirectory.hpp"
#include "platform/files/PrivateDirectory.hpp"

#include <cstdlib>

namespace corvane {

AppPaths AppPaths::standard(platform::PasswordLookup lookup) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
        return AppPaths(std::filesystem::path(dataHome) / "Corvane");
    }
    return AppPaths(platform::homeDirectory(lookup) / ".local" / "share" / "Corvane");
}

std::array<std::filesystem::path, 5> AppPaths::legacyFiles() const {
    return {root_ / "settings.encrypted", root_ / "settings.previous.encrypted",
            root_ / "claude-settings-before-setup.encrypted", root_ / "activity.json",
            root_ / "hook-installation.json"};
}

void AppPaths::ensureDirectories() const {
    // Missing folders above the root (such as ~/.local/share) are created 0700 like the root, but
    // existing ones are not ours to check.
    platform::createMissingDirectories(root_.parent_path());
    for (const auto& folder : {root_, run(), bin()})
        platform::ensurePrivateDirectory(folder);
}

} // namespace corvane
