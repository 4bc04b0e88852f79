/*
 * Walks a file backwards with a shrinking window: the bytes from bufferStart_ to end_ are loaded
 * but not yet handed out. next() cuts the text after the window's last line feed off its end, and
 * calls readEarlier() when the window holds no line feed. Once such a window exceeds the limit,
 * skipOverlongLine() discards it instead of letting it grow.
 */
#include "storage/LinesFromEnd.hpp"

#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileError.hpp"

#include <algorithm>
#include <cerrno>

namespace corvane {

// Both offsets start at the size, so the window begins empty. A piece size of 0 becomes 1, since a
// read of no bytes would leave next() looping.
LinesFromEnd::LinesFromEnd(const platform::FileDescriptor& file, off_t size, std::filesystem::path path,
                           std::size_t maximumLine, std::size_t pieceSize)
    : file_(file)
    , path_(std::move(path))
    , maximumLine_(maximumLine)
    , pieceSize_(std::max<std::size_t>(pieceSize, 1))
    , bufferStart_(size)
    , end_(size) {}

void LinesFromEnd::readEarlier() {
    // Only the part not yet handed out is kept.
    buffer_.resize(static_cast<std::size_t>(end_ - bufferStart_));
    // With 4-byte pieces, 10 bytes kept and 7 before them, this asks for 7, so the read never
    // starts before the file does.
    const auto wanted = static_cast<off_t>(
        std::min<std::size_t>(std::max(pieceSize_, buffer_.size()), static_cast<std::size_t>(bufferStart_)));
    const off_t start = bufferStart_ - wanted;
    std::string piece = platform::readAt(file_, start, static_cast<std::size_t>(wanted), path_);
    // A file cut shorter while it is read ends the reading where the bytes ran out.
    if (piece.size() != static_cast<std::size_t>(wanted))
        throw platform::FileError("read", path_, std::make_error_code(std::errc::io_error));
    piece += buffer_;
    buffer_ = std::move(piece);
    bufferStart_ = start;
}

void LinesFromEnd::skipOverlongLine() {
    for (;;) {
        buffer_.clear();
        end_ = bufferStart_;
        if (bufferStart_ == 0)
            return;
        readEarlier();
        const std::size_t feed = buffer_.rfind('\n');
        if (feed != std::string::npos) {
            end_ = bufferStart_ + static_cast<off_t>(feed);
            return;
        }
    }
}

std::optional<std::string_view> LinesFromEnd::next() {
    while (!finished_) {
        const std::string_view pending(buffer_.data(), static_cast<std::size_t>(end_ - bufferStart_));
        const std::size_t feed = pending.rfind('\n');
        if (feed != std::string_view::npos) {
            const off_t lineEnd = end_;
            // For "a\nbc\n" end_ goes 5, 4, 1, giving "", "bc" and then "a".
            end_ = bufferStart_ + static_cast<off_t>(feed);
            if (static_cast<std::size_t>(lineEnd - end_ - 1) <= maximumLine_)
                return pending.substr(feed + 1);
            continue;
        }
        if (bufferStart_ == 0) {
            finished_ = true;
            if (pending.size() <= maximumLine_)
                return pending;
            return std::nullopt;
        }
        if (pending.size() > maximumLine_) {
            skipOverlongLine();
            // The line feed before the overlong line, if any, is where the next line ends.
            if (end_ == 0 && (buffer_.empty() || buffer_.front() != '\n'))
                finished_ = true;
            continue;
        }
        readEarlier();
    }
    return std::nullopt;
}

} // namespace corvane
