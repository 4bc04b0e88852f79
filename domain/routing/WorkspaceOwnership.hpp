#pragma once

#include "domain/core/PathCanonicaliser.hpp"

#include <string_view>

namespace corvane {

// Keeps two pieces of work out of one workspace.
class WorkspaceOwnership {
public:
    WorkspaceOwnership() = delete;

    // Whether the two workspaces are one folder or one lies inside the other, after making both
    // canonical (so relative texts are compared as written). A folder is not inside a sibling
    // whose name it begins with: /srv/app and /srv/apple do not overlap. Symmetric.
    static bool overlaps(std::string_view first, std::string_view second, const PathCanonicaliser& canonical);
};

} // namespace corvane
