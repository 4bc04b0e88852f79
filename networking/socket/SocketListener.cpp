#include "networking/socket/SocketListener.hpp"

#include "domain/hook/HookWireError.hpp"
#include "platform/files/FileError.hpp"

#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

using platform::FileDescriptor;

[[noreturn]] void unavailable() {
    throw HookWireError(HookWireError::unavailable);
}

std::optional<platform::FileLock> lockOrFail(const std::filesystem::path& lockPath) {
    try {
        auto lock = platform::FileLock::tryAcquire(lockPath);
        if (!lock)
            unavailable();
        return lock;
    } catch (const platform::FileError&) {
        unavailable();
    }
}

// bind creates the socket file with the process's umask applied. Binding under a umask of 077
// makes the file private from the moment it exists, not only after the chmod that follows. The
// umask belongs to the whole process, so changes of it are serialised here.
bool bindPrivately(const FileDescriptor& socket, const LocalSocketAddress& address) {
    static std::mutex umaskMutex;
    const std::lock_guard guard(umaskMutex);
    const mode_t previous = ::umask(077);
    const bool bound = ::bind(socket.get(), address.data(), address.size()) == 0;
    ::umask(previous);
    return bound;
}

} // namespace

SocketListener::SocketListener(const LocalSocketAddress& address, std::filesystem::path path,
                               const std::filesystem::path& lockPath)
    : lock_(lockOrFail(lockPath))
    , path_(std::move(path)) {
    // Only the holder of the lock may remove what is at the socket path; a failure shows in bind.
    ::unlink(path_.c_str());
    FileDescriptor socket = openLocalSocket();
    if (!bindPrivately(socket, address))
        unavailable();
    // The listener polls before it accepts, and never blocks in accept when a connection that
    // polled ready has gone meanwhile.
    if (::chmod(path_.c_str(), 0600) != 0 || ::listen(socket.get(), backlog) != 0 ||
        ::fcntl(socket.get(), F_SETFL, O_NONBLOCK) != 0) {
        ::unlink(path_.c_str());
        unavailable();
    }
    socket_ = std::move(socket);
}

SocketListener::~SocketListener() {
    if (!socket_)
        return;
    socket_.reset();
    ::unlink(path_.c_str());
}

FileDescriptor SocketListener::accept(std::chrono::milliseconds wait) const {
    pollfd entry{socket_.get(), POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0)
        return FileDescriptor();
    return acceptLocalConnection(socket_);
}

} // namespace corvane
