#include "networking/socket/HookSocket.hpp"

#include "domain/hook/HookWireError.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <poll.h>

namespace corvane::HookSocket {
namespace {

using platform::FileDescriptor;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The path field of a local socket address on macOS. Linux offers 108 bytes, but the shorter limit
// keeps the same socket paths valid on both.
constexpr std::size_t pathFieldSize = 104;
constexpr std::size_t prefixSize = 4;

[[noreturn]] void fail(HookWireError::Kind kind) {
    throw HookWireError(kind);
}

std::string lengthPrefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

std::uint32_t lengthFrom(std::string_view prefix) {
    std::uint32_t length = 0;
    for (const char byte : prefix)
        length = length << 8 | static_cast<unsigned char>(byte);
    return length;
}

// Switches a descriptor to non-blocking for the object's lifetime, then back to the flags it had.
class NonBlockingScope {
public:
    explicit NonBlockingScope(const FileDescriptor& socket)
        : socket_(socket)
        , flags_(::fcntl(socket.get(), F_GETFL)) {
        if (flags_ < 0 || ::fcntl(socket.get(), F_SETFL, flags_ | O_NONBLOCK) != 0)
            fail(HookWireError::unavailable);
    }
    ~NonBlockingScope() { ::fcntl(socket_.get(), F_SETFL, flags_); }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    const FileDescriptor& socket_;
    int flags_;
};

} // namespace

LocalSocketAddress address(const std::filesystem::path& socket) {
    const std::string& path = socket.native();
    // An empty path would give Linux's unnamed (abstract) address, which no file permission guards.
    if (path.empty() || path.find('\0') != std::string::npos || path.size() + 1 > pathFieldSize) {
        fail(HookWireError::invalid);
    }
    LocalSocketAddress result;
    result.storage.sun_family = AF_UNIX;
    std::memcpy(result.storage.sun_path, path.data(), path.size());
    return result;
}

std::string readExactly(const FileDescriptor& socket, std::size_t count, Deadline deadline) {
    std::string bytes(count, '\0');
    std::size_t received = 0;
    while (received < count) {
        const auto remaining = deadline - Clock::now();
        if (remaining <= Clock::duration::zero())
            fail(HookWireError::timeout);
        // Waits are cut into slices of at most a second, so the deadline is checked at least once a
        // second; the extra millisecond makes the last slice end just after the deadline, never before.
        const auto slice =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::min<Clock::duration>(remaining, 1s));
        pollfd entry{socket.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(slice.count()) + 1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail(HookWireError::unavailable);
        }
        if (ready == 0)
            continue;
        const ssize_t got = ::recv(socket.get(), bytes.data() + received, count - received, 0);
        if (got > 0) {
            received += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            fail(HookWireError::unavailable);
        }
    }
    return bytes;
}

std::string readFrame(const FileDescriptor& socket, std::size_t limit, Deadline deadline) {
    const std::uint32_t length = lengthFrom(readExactly(socket, prefixSize, deadline));
    if (length == 0 || length > limit)
        fail(HookWireError::tooLarge);
    return readExactly(socket, length, deadline);
}

void writeFrame(std::string_view body, const FileDescriptor& socket, std::size_t limit) {
    if (body.size() > limit || body.size() > std::numeric_limits<std::uint32_t>::max())
        fail(HookWireError::tooLarge);
    const NonBlockingScope nonBlocking(socket);
    std::string frame = lengthPrefix(static_cast<std::uint32_t>(body.size()));
    frame.append(body);
    const Deadline deadline = Clock::now() + writeTimeout;
    std::size_t sent = 0;
    while (sent < frame.size()) {
        if (Clock::now() >= deadline)
            fail(HookWireError::timeout);
        const ssize_t written =
            ::send(socket.get(), frame.data() + sent, frame.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written == 0) {
            fail(HookWireError::unavailable);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The peer's buffer is full: wait a little for room, then try again.
            pollfd entry{socket.get(), POLLOUT, 0};
            ::poll(&entry, 1, 50);
        } else if (errno != EINTR) {
            fail(HookWireError::unavailable);
        }
    }
}

} // namespace corvane::HookSocket
