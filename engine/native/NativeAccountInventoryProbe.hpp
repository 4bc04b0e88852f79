#pragma once

#include "domain/routing/AccountContext.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/native/NativeAccountInventory.hpp"
#include "platform/async/Actor.hpp"

#include <memory>
#include <optional>

namespace corvane {

// Reads one native agent account from its inventory at most once per interval and hands each
// successful read back to the inventory to publish. It has no timer: its owner polls refreshIfDue(), and the
// probe decides whether a read is due, at the cost of one clock reading. At most one read is in flight; it
// runs in a task of its own, off the probe's strand, so the probe keeps answering meanwhile. The task holds
// the probe weakly: a probe released during a read never publishes it.
//
// An actor, made shared (make()) so that its read task can hold it weakly.
class NativeAccountInventoryProbe final : public Actor,
                                          public std::enable_shared_from_this<NativeAccountInventoryProbe> {
public:
    // The read in flight, to await or to drop; dropping it does not cancel the read.
    class ReadTask {
    public:
        // Returns once the read has ended, published or not.
        asio::awaitable<void> finished() const;

        friend bool operator==(const ReadTask&, const ReadTask&) = default;

    private:
        friend class NativeAccountInventoryProbe;
        struct State;
        explicit ReadTask(std::shared_ptr<State> state)
            : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    // Starts nothing. Reads fall due on the facilities' clock's uptime.
    static std::shared_ptr<NativeAccountInventoryProbe>
    make(const asio::any_io_executor& executor, double interval, const EngineFacilities& facilities,
         std::shared_ptr<NativeAccountInventory> inventory);

    // The task of the read in flight, or of the read it starts now because `interval` seconds
    // have passed since the last one started (or none ever did); nothing when no read is due or
    // the probe is shut down.
    asio::awaitable<std::optional<ReadTask>> refreshIfDue();
    // Closes the probe for good: cancels the read in flight, drops its result, and returns once
    // no read task is left.
    asio::awaitable<void> shutdown();

private:
    NativeAccountInventoryProbe(const asio::any_io_executor& executor, double interval,
                                const EngineFacilities& facilities,
                                std::shared_ptr<NativeAccountInventory> inventory);

    static asio::awaitable<void> readOnce(std::weak_ptr<NativeAccountInventoryProbe> probe,
                                          std::shared_ptr<NativeAccountInventory> inventory,
                                          std::shared_ptr<ReadTask::State> state);
    // On the strand: publishes the result unless the probe was closed or the task cancelled, then
    // lets the task go.
    asio::awaitable<void> complete(std::optional<AccountContext> result, ReadTask task);

    double interval_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<NativeAccountInventory> inventory_;
    std::optional<ReadTask> task_;
    std::optional<double> lastStarted_;
    bool closed_ = false;
};

} // namespace corvane
