#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace corvane::platform {

namespace asio = boost::asio;

// Reads a stream as lines ended by a line feed, such as a child's newline-delimited JSON-RPC
// messages on its standard output, however the bytes arrive: a line may come in pieces over many
// reads and one read may bring many lines. Memory stays within the line limit.
class LineReader {
public:
    // What becomes of bytes after the last line feed when the stream ends.
    enum class Unterminated {
        lastLine,  // they are one more line
        discarded, // they are not a line: a writer that ends mid-line never finished it
    };

    // The stream must outlive the reader, and only the reader reads it.
    LineReader(asio::posix::stream_descriptor& stream, std::size_t lineLimit,
               Unterminated unterminated = Unterminated::lastLine);

    // The next line, without its line feed; nothing once the stream has ended. Bytes after the
    // last line feed are handled as the reader was made to. Throws ChildProcessError
    // (outputTooLarge) for a line of more than the limit's bytes, after which the stream is of no
    // further use, and boost::system::system_error when reading fails.
    asio::awaitable<std::optional<std::string>> next();

private:
    asio::posix::stream_descriptor& stream_;
    std::size_t lineLimit_;
    Unterminated unterminated_;
    std::string buffer_; // bytes read and not yet handed out
};

} // namespace corvane::platform
