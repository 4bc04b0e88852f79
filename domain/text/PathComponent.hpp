#pragma once

#include <string>
#include <string_view>

namespace corvane::text {

// The last component of a slash-separated path: "report.txt" of "/a/b/report.txt". Trailing
// slashes do not count, "/" stays "/", and a text without a slash is its own last component.
std::string lastPathComponent(std::string_view path);

} // namespace corvane::text
