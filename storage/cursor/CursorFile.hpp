#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace corvane {

// The whole content of one of Cursor's own files, which the system only reads. The file is
// opened without blocking (a FIFO at the path is refused rather than stalling the reader) and
// must be a regular file of at most `limit` bytes, also while it is read. Throws
// platform::FileError: io when it cannot be opened or read, notRegularFile, or tooLarge.
std::string readCursorFile(const std::filesystem::path& path, std::size_t limit);

} // namespace corvane
