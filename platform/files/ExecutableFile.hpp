#pragma once

#include <filesystem>

namespace corvane::platform {

// Whether the path (links followed) is a regular file that this process may execute: the cheap
// look that spares starting a program that is not there.
bool isExecutableFile(const std::filesystem::path& path);

} // namespace corvane::platform
