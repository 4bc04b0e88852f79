#include "domain/core/ErrorDescription.hpp"

#include "domain/core/Error.hpp"

namespace corvane {

std::string describedWithFile(const std::exception& error, const std::filesystem::path& folder) {
    std::string description = error.what();
    const auto* named = dynamic_cast<const Error*>(&error);
    if (named == nullptr || named->shownFile() == nullptr)
        return description;
    const std::filesystem::path& file = *named->shownFile();
    const std::filesystem::path inside = file.lexically_relative(folder);
    const bool isInside = !inside.empty() && *inside.begin() != "..";
    return description + " (" + (isInside ? inside : file).string() + ")";
}

} // namespace corvane
