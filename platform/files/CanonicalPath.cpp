/*
 * Brings paths into comparable forms, by text alone or with links resolved. canonicalPath splits
 * the text into components, looks for a leading part the file system can resolve and joins the
 * remaining components to it; leadsThroughSymbolicLink compares that result with the textual form.
 */
#include "platform/files/CanonicalPath.hpp"

#include <filesystem>
#include <span>
#include <system_error>
#include <vector>

namespace corvane::platform {
namespace {

// The components of an absolute path after lexical normalisation.
std::vector<std::string_view> normalComponents(std::string_view path) {
    // The views point into the caller's text, which must outlive them.
    std::vector<std::string_view> components;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view component = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // At the root there is nothing to remove: "/../a" gives just "a".
            if (!components.empty())
                components.pop_back();
            continue;
        }
        components.push_back(component);
    }
    return components;
}

// The components appended to base, one "/" between each.
std::string joined(std::string base, std::span<const std::string_view> components) {
    for (const std::string_view component : components) {
        // A base of "/" already ends in the separator, so "a" gives "/a", not "//a".
        if (!base.ends_with('/'))
            base.push_back('/');
        base.append(component);
    }
    return base;
}

} // namespace

bool isAbsolutePath(std::string_view path) noexcept {
    return path.starts_with('/');
}

std::string canonicalPath(std::string_view path) {
    if (!isAbsolutePath(path))
        return std::string(path);
    const std::vector<std::string_view> components = normalComponents(path);
    const std::span<const std::string_view> all(components);
    // The whole path first, then ever shorter leading parts, until one resolves.
    for (std::size_t existing = all.size(); existing > 0; --existing) {
        std::error_code error;
        const std::filesystem::path resolved =
            std::filesystem::canonical(joined("/", all.first(existing)), error);
        // Any error, not only a missing file, moves on to a shorter part. If /link leads to /data
        // and /link/new does not exist, "/link/new" becomes "/data/new".
        if (!error)
            return joined(resolved.string(), all.subspan(existing));
    }
    // Reached for "/" itself, which has no components, or when no leading part resolves.
    return joined("/", all);
}

std::filesystem::path standardisedPath(const std::filesystem::path& path) {
    std::string standardised = std::filesystem::absolute(path).lexically_normal().string();
    // lexically_normal keeps a trailing "/"; the size check spares the root.
    while (standardised.size() > 1 && standardised.ends_with('/'))
        standardised.pop_back();
    return standardised;
}

bool leadsThroughSymbolicLink(const std::filesystem::path& path) {
    const std::string standardised = standardisedPath(path).string();
    return canonicalPath(standardised) != standardised;
}

} // namespace corvane::platform
