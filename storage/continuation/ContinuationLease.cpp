/*
 * Takes an exclusive lock on a file from within a coroutine and hands the locked descriptor to the
 * lease. After the retirement, acquire alternates one non-blocking attempt with a timer wait, so
 * waiting for the lock does not block the executor's thread. A file that cannot be opened as
 * required ends the call at once; only a lock not obtained is tried again.
 */
#include "storage/continuation/ContinuationLease.hpp"

#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>

namespace corvane {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::milliseconds pauseBetweenAttempts{50};

// One attempt: the locked lock file, or nothing when another open file holds the lock.
std::optional<platform::FileDescriptor> tryLock(const std::filesystem::path& at) {
    platform::FileDescriptor file;
    try {
        file = std::move(platform::openOwnedFile(at, {.flags = O_RDWR | O_CREAT})->file);
    } catch (const platform::FileError& error) {
        if (error.unopened())
            throw Refusal::unavailable("Cannot open the Codex journal lock");
        throw Refusal::unavailable("Codex journal lock has an invalid owner or type");
    }
    int locked = 0;
    do {
        // The lock belongs to the open file description, so two opens of the same file exclude
        // each other even within one process.
        locked = ::flock(file.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return std::nullopt;
    return file;
}

} // namespace

asio::awaitable<ContinuationLease> ContinuationLease::acquire(std::filesystem::path at,
                                                              std::chrono::milliseconds timeout,
                                                              Retire retire, const Clock& clock) {
    co_await retire();
    // Looked at after the retirement, so a cancellation that arrived meanwhile and raised no error
    // there still stops the call before the lock file is opened or created.
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    // In seconds, counted from the end of the retirement: 1500 ms adds 1.5.
    const double deadline = clock.continuous() + std::chrono::duration<double>(timeout).count();
    asio::steady_timer pause(co_await asio::this_coro::executor);
    for (;;) {
        if (auto file = tryLock(at))
            co_return ContinuationLease(std::move(*file));
        // Checked after the attempt, so a zero timeout still tries once. Pauses are not shortened:
        // with 120 ms, attempts fall at about 0, 50, 100 and 150 ms.
        if (clock.continuous() >= deadline)
            throw Refusal::unavailable(
                "Another Codex controller owns its journal. Quit the previous Corvane and retry.");
        pause.expires_after(pauseBetweenAttempts);
        co_await pause.async_wait(asio::use_awaitable);
    }
}

} // namespace corvane
