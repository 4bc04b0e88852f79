#include "domain/routing/WorkspaceOwnership.hpp"

#include <string>

namespace corvane {
namespace {

// Whether `path` lies inside `folder`: it begins with the folder followed by "/".
bool liesInside(std::string_view path, std::string folder) {
    if (!folder.ends_with('/'))
        folder += '/';
    return path.starts_with(folder);
}

} // namespace

bool WorkspaceOwnership::overlaps(std::string_view first, std::string_view second,
                                  const PathCanonicaliser& canonical) {
    const std::string a = canonical(first);
    const std::string b = canonical(second);
    return a == b || liesInside(a, b) || liesInside(b, a);
}

} // namespace corvane
