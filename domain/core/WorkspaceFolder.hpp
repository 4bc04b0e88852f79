#pragma once

#include "domain/core/PathCanonicaliser.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// A workspace folder as the rules that judge paths against it see it. Whether a path is the
// folder, or lies strictly inside it, follows the symbolic links as they are at the call, which
// reads the file system; so the rules take both answers from their callers: the programs pass the
// platform's (platform::workspaceFolder), tests may pass their own.
struct WorkspaceFolder {
    // Whether `path` lies strictly inside the folder `workspace`.
    using Containment = std::function<bool(std::string_view path, std::string_view workspace)>;

    std::string path; // absolute, as the caller names it
    PathCanonicaliser canonical;
    Containment containment;

    // Whether the path names this folder: the canonical forms of both are the same text.
    bool is(std::string_view other) const { return canonical(other) == canonical(path); }
    // Whether the path lies strictly inside this folder.
    bool contains(std::string_view other) const { return containment(other, path); }
};

} // namespace corvane
