#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/stat.h>

// Whole-buffer reads and writes on an open descriptor. Interrupted calls and partial transfers are
// resumed; failures throw FileError naming the path the descriptor was opened from.
namespace corvane::platform {

struct stat statusOf(const FileDescriptor& file, const std::filesystem::path& path);

// Reads until end of file or until limit bytes have arrived, whichever comes first.
std::string readAtMost(const FileDescriptor& file, std::size_t limit, const std::filesystem::path& path);

// Reads from the given offset, leaving the descriptor's own position alone, until end of file or
// until limit bytes have arrived.
std::string readAt(const FileDescriptor& file, off_t offset, std::size_t limit,
                   const std::filesystem::path& path);

void writeAll(const FileDescriptor& file, std::string_view bytes, const std::filesystem::path& path);

// Waits until the file's data and metadata (for a folder, its entries) are on stable storage.
void synchronize(const FileDescriptor& file, const std::filesystem::path& path);

} // namespace corvane::platform
