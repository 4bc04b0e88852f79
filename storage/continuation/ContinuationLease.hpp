#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>

namespace corvane {

class Clock;

// An exclusive claim on the continuation journal and the journals built with it, so that a
// second copy of the application cannot build its engines on the same files. It is an advisory
// flock on a lock file, held while the lease lives: dropping the lease closes the descriptor and
// releases the lock, and so does the end of the process. The lock file is never written,
// truncated or removed.
class ContinuationLease {
public:
    // The caller's retirement of an earlier background worker, awaited once before the lock is
    // first tried.
    using Retire = std::function<boost::asio::awaitable<void>()>;

    // Awaits `retire` (its error ends the call before any file is touched), then tries the lock
    // every 50 ms until it is had or `timeout` has passed on the clock's continuous time; at least
    // one attempt is made. Each attempt opens the file afresh (created 0600, never through a
    // symbolic link) and requires a regular file of the effective user. The "run" folder must
    // exist.
    //
    // Errors: Refusal (unavailable) with "Cannot open the Codex journal lock", "Codex
    // journal lock has an invalid owner or type" or, at the deadline, "Another Codex controller
    // owns its journal. Quit the previous Corvane and retry."; a cancellation of the awaiting
    // coroutine before the first attempt or during a pause is boost::system::system_error with
    // asio::error::operation_aborted. `clock` is read only during the call.
    static boost::asio::awaitable<ContinuationLease>
    acquire(std::filesystem::path at, std::chrono::milliseconds timeout, Retire retire, const Clock& clock);

    ContinuationLease(ContinuationLease&&) noexcept = default;
    ContinuationLease& operator=(ContinuationLease&&) noexcept = default;

private:
    explicit ContinuationLease(platform::FileDescriptor descriptor)
        : descriptor_(std::move(descriptor)) {}

    platform::FileDescriptor descriptor_;
};

} // namespace corvane
