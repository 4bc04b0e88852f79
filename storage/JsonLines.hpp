#pragma once

#include "platform/files/FileStamp.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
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
// anything but a regular file, is SystemFileError fileReadUnknown, whose sentence says what the
// system said of the file.
std::optional<std::string> readThroughPath(const std::filesystem::path& path);

using FileStamp = platform::FileStamp;

// The stamp of what the path leads to (links followed); nothing when nothing exists there.
std::optional<FileStamp> stampThroughPath(const std::filesystem::path& path);

// A record longer than the reader's limit: it is not read, let alone held in memory.
struct OversizedRecord : std::exception {
    const char* what() const noexcept override { return "A record exceeds its size limit."; }
};

// How a read of the records of a file went.
struct RecordScan {
    FileStamp stamp;         // of the file as it was opened
    bool incomplete = false; // the file ends part-way through a line; no record was visited
};

// Visits the records of the file read through its path, in file order, as readThroughPath reads
// it but in bounded pieces: memory holds one record at a time, and a record over
// `maximumRecord` bytes throws OversizedRecord once that many bytes of it were read. A file that
// ends part-way through a line is reported before anything is visited. Nothing when nothing
// exists at the path; what `visit` throws ends the read.
std::optional<RecordScan> forEachRecordThroughPath(const std::filesystem::path& path,
                                                   std::size_t maximumRecord,
                                                   const std::function<void(std::string_view)>& visit);

} // namespace corvane::jsonlines
