/*
 * Splits PATH at its colons and keeps the entries that start with "/", duplicates included; an
 * unset PATH gives an empty list.
 */
#include "platform/process/SearchPath.hpp"

#include <cstdlib>
#include <string_view>

namespace corvane::platform {

std::vector<std::string> searchPathFolders() {
    std::vector<std::string> folders;
    const char* variable = std::getenv("PATH");
    std::string_view rest = variable ? variable : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        // After the last entry the rest becomes empty, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.starts_with('/'))
            folders.emplace_back(folder);
    }
    return folders;
}

} // namespace corvane::platform
