#pragma once

#include <string>
#include <string_view>

// Texts taken from paths that agents send, without touching the file system.
namespace corvane::text {

// The last component of a path: "report.txt" of "/a/b/report.txt", "proj" of "/tmp/proj/".
// Trailing slashes do not count, "/" stays "/", and the empty path gives the empty text.
std::string lastPathComponent(std::string_view path);

} // namespace corvane::text
