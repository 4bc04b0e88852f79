#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The shape shared by the journals and logs that keep one JSON record per line, each line ended
// by one line feed.
namespace corvane::jsonlines {

// The records of the text: the pieces between line feeds, blank pieces dropped. The pieces are
// views into `bytes`, which must outlive them.
std::vector<std::string_view> records(std::string_view bytes);

// Whether the text ends part-way through a line: not empty, and its last byte is not a line
// feed. A writer stopped mid-record leaves such a file.
bool endsWithIncompleteRecord(std::string_view bytes);

// The whole file, read through its path with symbolic links followed and no check of its owner
// or size; nothing when nothing exists there (a link to nothing included). A failure to read, or
// anything but a regular file, is SystemFileError fileReadUnknown.
std::optional<std::string> readThroughPath(const std::filesystem::path& path);

} // namespace corvane::jsonlines
