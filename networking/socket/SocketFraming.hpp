#pragma once

#include "networking/socket/Deadline.hpp"
#include "networking/socket/LocalSocket.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The framing both local sockets (hook and control) use: one JSON message per frame, preceded by
// its length as 4 bytes, unsigned, big-endian. A length of 0 is never valid. Every failure is a
// WireError; nothing here closes the descriptor, which stays the caller's.
//
// The calls below block the calling thread, for the one-shot clients (the hook tool and the
// headless client). Each wait is left to the kernel, bounded by the socket's own receive or send
// time-out, so nothing wakes up before there is something to read, room to write or the deadline.
// The servers speak the same framing through LocalConnection.
namespace corvane::SocketFraming {

// How long writing one frame may take.
inline constexpr std::chrono::seconds writeTimeout{2};

// The length prefix of every frame.
inline constexpr std::size_t prefixSize = 4;

// The address of a socket file. The path's bytes and a terminating NUL must fit the 104-byte path
// field of a local socket address (so at most 103 bytes); a path that does not, an empty path and
// one holding a NUL byte are invalid.
LocalSocketAddress address(const std::filesystem::path& socket);

// The address of the socket file `name` inside an open folder, reached through the folder's
// descriptor ("/proc/self/fd/<descriptor>/<name>"), so that the folder's own path may be of any
// length. Valid while the descriptor stays open; `name` must be a plain file name.
LocalSocketAddress address(const platform::FileDescriptor& folder, std::string_view name);

// The frame carrying the body: its length prefix, then the body. A body over limit is tooLarge.
std::string frame(std::string_view body, std::size_t limit);

// The body length a prefix announces; a length of 0 is empty, one over limit tooLarge.
std::uint32_t bodyLength(std::string_view prefix, std::size_t limit);

// Exactly count bytes, or timeout when the deadline passes first, or unavailable when the peer
// closes or receiving fails. A count of 0 returns at once without touching the descriptor.
std::string readExactly(const platform::FileDescriptor& socket, std::size_t count, Deadline deadline);

// The body of one frame; the deadline covers the length and the body together. A length of 0
// (empty) or over limit (tooLarge) is refused before any byte of the body is read.
std::string readFrame(const platform::FileDescriptor& socket, std::size_t limit, Deadline deadline);

// Writes one frame within `timeout`; a body over limit is tooLarge and nothing is written. A peer
// that stops reading cannot hold the writer past the time-out.
void writeFrame(std::string_view body, const platform::FileDescriptor& socket, std::size_t limit,
                std::chrono::steady_clock::duration timeout = writeTimeout);

} // namespace corvane::SocketFraming
