/*
 * Appends to an error's sentence the file and role that an Error carries for the user; for other
 * exceptions what() stands alone.
 */
#include "domain/core/ErrorDescription.hpp"

#include "domain/core/Error.hpp"

#include <string_view>

namespace corvane {

std::string describedWithFile(const std::exception& error, const std::filesystem::path& folder) {
    std::string description = error.what();
    const auto* named = dynamic_cast<const Error*>(&error);
    if (named == nullptr)
        return description;
    std::string told;
    if (const std::filesystem::path* file = named->shownFile()) {
        // Compares the paths' text without reading the disk. From "/a", "/a/x" gives "x" and
        // "/b/x" gives "../b/x", which counts as outside.
        const std::filesystem::path inside = file->lexically_relative(folder);
        const bool isInside = !inside.empty() && *inside.begin() != "..";
        told = (isInside ? inside : *file).string();
    }
    if (const std::string_view role = named->shownRole(); !role.empty()) {
        if (!told.empty())
            told += ", ";
        told += role;
    }
    if (told.empty())
        return description;
    return description + " (" + told + ")";
}

} // namespace corvane
