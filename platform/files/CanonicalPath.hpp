#pragma once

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

} // namespace corvane::platform
