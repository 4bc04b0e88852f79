#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::platform {

bool isAbsolutePath(std::string_view path) noexcept;

// The one form under which a path from outside is compared and used. An absolute path is first
// normalised by its text alone: "." components go, ".." removes the component before it (and
// stays at the root), repeated and trailing "/" go, so "/" is the only path ending in "/".
// Then the longest leading part that exists is resolved through its symbolic links and the
// rest, which does not exist yet, is appended as written. Relative text is returned unchanged;
// callers decide whether to refuse it.
std::string canonicalPath(std::string_view path);

// The path made absolute and standardised by its text alone: no "." or ".." components and no
// trailing "/". Symbolic links are not looked at.
std::filesystem::path standardisedPath(const std::filesystem::path& path);

// Whether reaching the path goes through a symbolic link anywhere, the last component included:
// the path standardised by its text alone differs from the path with its links resolved.
bool leadsThroughSymbolicLink(const std::filesystem::path& path);

} // namespace corvane::platform
