#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace corvane {

// Opens a file of a managed run for reading: without following a link, and only a regular file
// of this user that is at most `limit` bytes long when a limit is given. Throws SystemFileError
// (fileReadUnknown) when it cannot be opened, DataFault (tooLarge) for a foreign, irregular or
// too large file.
platform::FileDescriptor openRunFile(const std::filesystem::path& path, std::optional<std::size_t> limit);

} // namespace corvane
