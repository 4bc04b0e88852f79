/*
 * Lets callers that need the account at the same time share one run of the agent tool. The first
 * caller starts a task on the strand, later ones join its record, and the stored result or error
 * is handed to each of them. All steps rely on running on one strand, as no lock guards the
 * record.
 */
#include "engine/cursor/CursorSharedAccountRead.hpp"

#include "platform/async/CancellableTask.hpp"
#include "platform/async/WaitQueue.hpp"

#include <exception>
#include <optional>
#include <utility>

namespace corvane {

struct CursorSharedAccountRead::Read {
    std::optional<CursorAccount> account;
    std::exception_ptr error;
    bool done = false;
    WaitQueue waiters;
    CancellableTask task;
};

CursorSharedAccountRead::CursorSharedAccountRead(boost::asio::any_io_executor strand,
                                                 std::shared_ptr<CursorCLITool> tool)
    : strand_(std::move(strand))
    , tool_(std::move(tool)) {}

boost::asio::awaitable<CursorAccount> CursorSharedAccountRead::read() {
    std::shared_ptr<Read> read = current_;
    if (!read) {
        read = std::make_shared<Read>();
        current_ = read;
        // The tool and the record are passed as arguments, not captured: a coroutine keeps its
        // parameters in its own frame, while captures would die with the temporary lambda.
        read->task = CancellableTask::spawn(strand_,
                                            [](std::shared_ptr<CursorCLITool> tool,
                                               std::shared_ptr<Read> shared) -> boost::asio::awaitable<void> {
                                                try {
                                                    shared->account = co_await tool->account();
                                                } catch (...) {
                                                    shared->error = std::current_exception();
                                                }
                                                // This is set before the wake-up, so a caller that
                                                // joins after it skips the wait and cannot miss the
                                                // signal.
                                                shared->done = true;
                                                shared->waiters.wakeAll();
                                            }(tool_, read));
    }
    if (!read->done)
        co_await read->waiters.wait();
    // After a forget, another read may already be current; the comparison keeps an older waiter
    // from dropping it.
    if (current_ == read)
        current_.reset();
    if (read->error)
        std::rethrow_exception(read->error);
    co_return *read->account;
}

void CursorSharedAccountRead::forget() {
    // Waiters of the dropped read hold their own reference and still get its result.
    current_.reset();
}

void CursorSharedAccountRead::cancel() {
    // The read ends on its own and its waiters see the cancellation; the reference stays until
    // then.
    if (current_ && !current_->done)
        current_->task.cancel();
}

} // namespace corvane
