#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane {

// The lines of an open file, newest first: read from its end toward its start in pieces, so
// that a reader who wants only the last few lines reads only those. Memory holds the line being
// handed out and the piece it was found in; a line longer than `maximumLine` bytes is passed over
// unread past that many bytes, never held whole. A line is the text between two line feeds, the
// empty ones included; the text after the last line feed (a torn last line, or nothing) comes
// first. Only the first `size` bytes are read, so a file that grows meanwhile is read as it was.
// Read failures throw the platform's FileError naming `path`.
class LinesFromEnd {
public:
    static constexpr std::size_t defaultPieceSize = 64 * 1024;

    LinesFromEnd(const platform::FileDescriptor& file, off_t size, std::filesystem::path path,
                 std::size_t maximumLine, std::size_t pieceSize = defaultPieceSize);

    // The next line toward the start, without its line feed, valid until the next call; nothing
    // once the start has been handed out.
    std::optional<std::string_view> next();

private:
    // Reads the bytes before the buffer into its front: at least a piece, and as many as the
    // buffer already holds, so that a long line costs reads of doubling size, not a copy per piece.
    void readEarlier();
    // Drops the buffered part of an overlong line and reads on toward the start until its first
    // byte is found, leaving end_ at the line feed before it (or at 0).
    void skipOverlongLine();

    const platform::FileDescriptor& file_;
    std::filesystem::path path_;
    std::size_t maximumLine_;
    std::size_t pieceSize_;
    std::string buffer_;    // the file's bytes from bufferStart_ on, up to end_ at least
    off_t bufferStart_;     // where buffer_ begins in the file
    off_t end_;             // the end of the part not yet handed out: a line feed, or the file's size
    bool finished_ = false; // the line at the file's start has been handed out
};

} // namespace corvane
