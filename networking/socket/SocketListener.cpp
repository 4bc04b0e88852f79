#include "networking/socket/SocketListener.hpp"

#include "domain/core/WireError.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "platform/files/FileError.hpp"
#include "platform/socket/PrivateBind.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {
namespace {

using platform::FileDescriptor;

[[noreturn]] void unavailable() {
    throw WireError(WireError::unavailable);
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

// Failures of accept that say the system is short of descriptors or memory: the pending
// connection stays, so accepting again at once would fail again at once.
bool outOfResources(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

SocketListener::SocketListener(const asio::any_io_executor& executor, const LocalSocketAddress& address,
                               std::filesystem::path path, const std::filesystem::path& lockPath)
    : SocketListener(executor,
                     Place{.folder = {}, .address = address, .socket = std::move(path), .lock = lockPath}) {}

SocketListener::SocketListener(const asio::any_io_executor& executor, FileDescriptor folder,
                               std::string_view socketName, std::string_view lockName)
    : SocketListener(executor, inside(std::move(folder), socketName, lockName)) {}

SocketListener::Place SocketListener::inside(FileDescriptor folder, std::string_view socketName,
                                             std::string_view lockName) {
    const LocalSocketAddress address = SocketFraming::address(folder, socketName);
    std::filesystem::path socket = folder.entryPath(socketName);
    std::filesystem::path lock = folder.entryPath(lockName);
    return Place{.folder = std::move(folder),
                 .address = address,
                 .socket = std::move(socket),
                 .lock = std::move(lock)};
}

SocketListener::SocketListener(const asio::any_io_executor& executor, Place place)
    : folder_(std::move(place.folder))
    , lock_(lockOrFail(place.lock))
    , path_(std::move(place.socket))
    , acceptor_(executor) {
    // Only the holder of the lock may remove what is at the socket path; a failure shows in bind.
    ::unlink(path_.c_str());
    FileDescriptor socket = openLocalSocket();
    if (!platform::bindPrivately(socket.get(), place.address.data(), place.address.size()))
        unavailable();
    boost::system::error_code error;
    if (::chmod(path_.c_str(), 0600) == 0 && ::listen(socket.get(), backlog) == 0)
        acceptor_.assign(asio::local::stream_protocol(), socket.get(), error);
    if (!acceptor_.is_open()) {
        ::unlink(path_.c_str());
        unavailable();
    }
    socket.release();
}

SocketListener::~SocketListener() {
    // A moved-from listener holds nothing.
    if (!acceptor_.is_open())
        return;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    ::unlink(path_.c_str());
}

asio::awaitable<FileDescriptor> SocketListener::accept() {
    co_await acceptor_.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
    // accept4 rather than the acceptor's own accept, which cannot mark the new descriptor closed on
    // exec in the same call: a child started meanwhile on another thread would inherit it.
    FileDescriptor connection(::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection && outOfResources(errno)) {
        // Give the system a moment rather than spinning on a connection that cannot be taken.
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
        co_await pause.async_wait(asio::use_awaitable);
    }
    co_return connection;
}

} // namespace corvane
