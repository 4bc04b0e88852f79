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
    auto entry = std::make_shared<Entry>(Entry{.request = std::move(request), .caller = caller});
    waiting_.push_back(entry);
    // The first hook of a batch puts its recording behind the calls queued on the strand now, and
    // the hooks among them join the batch. The recording is a handler of its own: no cancellation
    // of a caller can keep a batch from being recorded.
    if (waiting_.size() == 1) {
        asio::post(co_await asio::this_coro::executor, [this] {
            recordWaiting();
            saved_.wakeAll();
        });
    }
    while (!entry->recorded && !entry->error)
        co_await saved_.wait();
    if (entry->error)
        std::rethrow_exception(entry->error);
    co_return *entry->recorded;
}

void CursorHookBatch::recordWaiting() {
    const std::vector<std::shared_ptr<Entry>> batch = std::exchange(waiting_, {});
    for (const std::shared_ptr<Entry>& entry : batch) {
        try {
            entry->recorded = intake_.record(entry->request, entry->caller);
        } catch (...) {
            entry->error = std::current_exception();
        }
    }
    if (state_.saveAdopted())
        return;
    for (const std::shared_ptr<Entry>& entry : batch) {
        if (entry->recorded)
            entry->recorded = false;
    }
}

} // namespace corvane
