#pragma once

#include <deque>
#include <mutex>
#include <utility>

namespace corvane::platform {

// Items handed from any thread to one consuming thread, which takes them in batches. `add` tells
// whether the queue was empty, so that a producer wakes the consumer once for the whole batch;
// `take` hands over everything waiting, in the order it was added.
template <class Item>
class HandOffQueue {
public:
    // Adds the item; true when the queue was empty before it.
    bool add(Item item) {
        const std::scoped_lock lock(mutex_);
        items_.push_back(std::move(item));
        return items_.size() == 1;
    }

    // Everything waiting now, in order; the queue is empty afterwards.
    std::deque<Item> take() {
        std::deque<Item> taken;
        const std::scoped_lock lock(mutex_);
        taken.swap(items_);
        return taken;
    }

private:
    std::mutex mutex_;
    std::deque<Item> items_; // guarded by mutex_
};

} // namespace corvane::platform
