/*
 * Queues incoming hooks as shared entries and records them in groups on the strand. The first
 * entry in an empty queue posts a handler, which passes each entry to the intake, saves once and
 * wakes the waiters. An entry carries its result or exception back to the coroutine that waits for
 * it; hooks that were merely added have no reader for theirs.
 */
#include "engine/cursor/CursorHookBatch.hpp"

#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorHookIntake.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

CursorHookBatch::CursorHookBatch(CursorBackendState& state, CursorHookIntake& intake)
    : state_(state)
    , intake_(intake) {}

asio::awaitable<bool> CursorHookBatch::record(HookRequest request, CursorHookCaller caller) {
    const std::shared_ptr<Entry> entry =
        push(std::move(request), caller, co_await asio::this_coro::executor, nullptr);
    // The wait queue serves all batches, so a wake only says that some batch ended; this entry's
    // own result decides.
    while (!entry->recorded && !entry->error)
        co_await batchRecorded_.wait();
    if (entry->error)
        std::rethrow_exception(entry->error);
    co_return *entry->recorded;
}

void CursorHookBatch::add(HookRequest request, CursorHookCaller caller, const asio::any_io_executor& strand,
                          std::shared_ptr<const void> owner) {
    (void)push(std::move(request), caller, strand, std::move(owner));
}

std::shared_ptr<CursorHookBatch::Entry> CursorHookBatch::push(HookRequest request, CursorHookCaller caller,
                                                              const asio::any_io_executor& strand,
                                                              std::shared_ptr<const void> owner) {
    auto entry = std::make_shared<Entry>(Entry{.request = std::move(request), .caller = caller});
    waiting_.push_back(entry);
    // The batch's recording is a handler of its own behind the calls queued now: no cancellation
    // of a caller keeps it from running. A handler dropped unrun releases the owner.
    if (waiting_.size() == 1) {
        asio::post(strand, [this, owner = std::move(owner)] { recordWaiting(); });
    }
    return entry;
}

void CursorHookBatch::recordWaiting() {
    // A direct call may have recorded the batch before its posted handler runs.
    if (waiting_.empty())
        return;
    // Emptying the queue first lets the next push see a size of 1 and post a new handler.
    const std::vector<std::shared_ptr<Entry>> batch = std::exchange(waiting_, {});
    for (const std::shared_ptr<Entry>& entry : batch) {
        try {
            entry->recorded = intake_.record(entry->request, entry->caller);
        } catch (...) {
            entry->error = std::current_exception();
        }
    }
    // Accepted hooks count as refused when the save fails; intake errors stay as they are.
    if (!state_.saveAdopted()) {
        for (const std::shared_ptr<Entry>& entry : batch) {
            if (!entry->error)
                entry->recorded = false;
        }
    }
    batchRecorded_.wakeAll();
}

} // namespace corvane
