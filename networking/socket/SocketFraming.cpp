#include "networking/socket/SocketFraming.hpp"

#include "domain/core/WireError.hpp"
#include "networking/socket/SocketTimeout.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/socket.h>

namespace corvane::SocketFraming {
namespace {

using platform::FileDescriptor;

// The path field of a local socket address on macOS. Linux offers 108 bytes, but the shorter limit
// keeps the same socket paths valid on both.
constexpr std::size_t pathFieldSize = 104;

[[noreturn]] void fail(WireError::Kind kind) {
    throw WireError(kind);
}

// Makes a descriptor blocking for the object's lifetime, then gives it back the flags it had: the
// socket time-outs bound only blocking calls.
class BlockingScope {
public:
    explicit BlockingScope(const FileDescriptor& socket)
        : socket_(socket)
        , flags_(::fcntl(socket.get(), F_GETFL)) {
        if (flags_ < 0)
            fail(WireError::unavailable);
        if ((flags_ & O_NONBLOCK) != 0 && ::fcntl(socket.get(), F_SETFL, flags_ & ~O_NONBLOCK) != 0)
            fail(WireError::unavailable);
    }
    ~BlockingScope() {
        if ((flags_ & O_NONBLOCK) != 0)
            ::fcntl(socket_.get(), F_SETFL, flags_);
    }
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

private:
    const FileDescriptor& socket_;
    const int flags_;
};

// A blocking call that ended without failing the transfer: interrupted by a signal, or out of the
// time the socket's time-out gave it (the caller then looks at the deadline).
bool retryable(int error) {
    return error == EINTR || error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

LocalSocketAddress address(const std::filesystem::path& socket) {
    const std::string& path = socket.native();
    // An empty path would give Linux's unnamed (abstract) address, which no file permission guards.
    if (path.empty() || path.find('\0') != std::string::npos || path.size() + 1 > pathFieldSize) {
        fail(WireError::invalid);
    }
    LocalSocketAddress result;
    result.storage.sun_family = AF_UNIX;
    std::memcpy(result.storage.sun_path, path.data(), path.size());
    return result;
}

LocalSocketAddress address(const FileDescriptor& folder, std::string_view name) {
    if (!folder || name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
        fail(WireError::invalid);
    return address(folder.entryPath(name));
}

std::string frame(std::string_view body, std::size_t limit) {
    if (body.size() > limit || body.size() > std::numeric_limits<std::uint32_t>::max())
        fail(WireError::tooLarge);
    const auto length = static_cast<std::uint32_t>(body.size());
    std::string bytes{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                      static_cast<char>(length >> 8), static_cast<char>(length)};
    bytes.append(body);
    return bytes;
}

std::uint32_t bodyLength(std::string_view prefix, std::size_t limit) {
    std::uint32_t length = 0;
    for (const char byte : prefix)
        length = length << 8 | static_cast<unsigned char>(byte);
    if (length == 0)
        fail(WireError::empty);
    if (length > limit)
        fail(WireError::tooLarge);
    return length;
}

std::string readExactly(const FileDescriptor& socket, std::size_t count, Deadline deadline) {
    std::string bytes(count, '\0');
    if (count == 0)
        return bytes;
    const BlockingScope blocking(socket);
    SocketTimeout timeout(socket, SO_RCVTIMEO);
    std::size_t received = 0;
    while (received < count) {
        if (!timeout.until(deadline))
            fail(WireError::timeout);
        const ssize_t got = ::recv(socket.get(), bytes.data() + received, count - received, 0);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
        } else if (got == 0 || !retryable(errno)) {
            fail(WireError::unavailable);
        }
    }
    return bytes;
}

std::string readFrame(const FileDescriptor& socket, std::size_t limit, Deadline deadline) {
    const std::uint32_t length = bodyLength(readExactly(socket, prefixSize, deadline), limit);
    return readExactly(socket, length, deadline);
}

void writeFrame(std::string_view body, const FileDescriptor& socket, std::size_t limit,
                std::chrono::steady_clock::duration timeout) {
    const std::string bytes = frame(body, limit);
    const BlockingScope blocking(socket);
    SocketTimeout sendTimeout(socket, SO_SNDTIMEO);
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!sendTimeout.until(deadline))
            fail(WireError::timeout);
        const ssize_t written = ::send(socket.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written == 0 || !retryable(errno)) {
            fail(WireError::unavailable);
        }
    }
}

} // namespace corvane::SocketFraming
