#include "engine/native/NativeAccountInventoryProbe.hpp"

#include "platform/async/CancellableTask.hpp"
#include "platform/async/WaitQueue.hpp"

namespace corvane {

// What a read task and its handles share. Used on the probe's strand only.
struct NativeAccountInventoryProbe::ReadTask::State {
    explicit State(Strand owner)
        : strand(std::move(owner)) {}

    Strand strand;
    bool done = false;
    WaitQueue waiters;
    CancellableTask task;
};

asio::awaitable<void> NativeAccountInventoryProbe::ReadTask::finished() const {
    return runOn(state_->strand, [state = state_]() -> asio::awaitable<void> {
        if (!state->done)
            co_await state->waiters.wait();
    });
}

NativeAccountInventoryProbe::NativeAccountInventoryProbe(const asio::any_io_executor& executor,
                                                         double interval, const EngineFacilities& facilities,
                                                         std::shared_ptr<NativeAccountInventory> inventory)
    : Actor(executor)
    , interval_(interval)
    , clock_(facilities.clock)
    , inventory_(std::move(inventory)) {}

std::shared_ptr<NativeAccountInventoryProbe>
NativeAccountInventoryProbe::make(const asio::any_io_executor& executor, double interval,
                                  const EngineFacilities& facilities,
                                  std::shared_ptr<NativeAccountInventory> inventory) {
    return std::shared_ptr<NativeAccountInventoryProbe>(
        new NativeAccountInventoryProbe(executor, interval, facilities, std::move(inventory)));
}

asio::awaitable<std::optional<NativeAccountInventoryProbe::ReadTask>>
NativeAccountInventoryProbe::refreshIfDue() {
    return onStrand([this]() -> asio::awaitable<std::optional<ReadTask>> {
        if (closed_)
            co_return std::nullopt;
        if (task_)
            co_return task_;
        const double now = clock_->uptime();
        // Written so that a clock value that is not a number makes no read due.
        if (lastStarted_ && !(now - *lastStarted_ >= interval_))
            co_return std::nullopt;
        lastStarted_ = now;
        auto state = std::make_shared<ReadTask::State>(strand());
        const ReadTask started(state);
        task_ = started;
        // The task lives on the strand, so that cancelling it and its completion step need no
        // hop; the read itself runs wherever the inventory takes it. It may start, and even end,
        // before the spawn returns.
        state->task = CancellableTask::spawn(strand(), readOnce(weak_from_this(), inventory_, state));
        co_return started;
    });
}

asio::awaitable<void> NativeAccountInventoryProbe::readOnce(std::weak_ptr<NativeAccountInventoryProbe> probe,
                                                            std::shared_ptr<NativeAccountInventory> inventory,
                                                            std::shared_ptr<ReadTask::State> state) {
    std::optional<AccountContext> result;
    try {
        result = co_await inventory->readAccount();
    } catch (...) {
        // A failed read publishes nothing; the next one is due after the interval.
    }
    try {
        const bool cancelled = co_await taskCancelled();
        // A shutdown from here on waits for the publication instead of breaking it off.
        co_await keepCancellationToThisTask();
        if (cancelled)
            result.reset();
        if (const std::shared_ptr<NativeAccountInventoryProbe> owner = probe.lock()) {
            ReadTask task(state);
            co_await owner->complete(std::move(result), std::move(task));
        }
    } catch (...) {
        // Whatever happened, the task ends here and its waiters are told.
    }
    state->done = true;
    state->waiters.wakeAll();
}

asio::awaitable<void> NativeAccountInventoryProbe::complete(std::optional<AccountContext> result,
                                                            ReadTask task) {
    if (!closed_ && result) {
        try {
            co_await inventory_->publish(std::move(*result));
        } catch (...) {
            // The publisher reports its own failures; the probe has nobody to tell.
        }
    }
    if (task_ == task)
        task_.reset();
}

asio::awaitable<void> NativeAccountInventoryProbe::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        closed_ = true;
        if (!task_)
            co_return;
        const ReadTask task = *task_;
        task.state_->task.cancel();
        co_await task.finished();
        task_.reset();
    });
}

} // namespace corvane
