#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// The text of a kernel file under /proc, up to limit bytes; nothing when it cannot be opened or
// read (the process is gone, or its files are not ours to see).
std::optional<std::string> readProcFile(const std::filesystem::path& path, std::size_t limit);

} // namespace corvane::platform
