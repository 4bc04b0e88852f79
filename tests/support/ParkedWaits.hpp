#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane::testing {

namespace asio = boost::asio;

// Coroutines that wait, each under a key, until the test lets them go; usable from any thread. A
// waiting coroutine always continues on its own executor, never inside release().
template <class Key, class T>
class ParkedWaits {
public:
    // Waits until release(key, …) or releaseAll(…). With `onCancel`, a cancellation of the waiting
    // coroutine ends the wait with that value; without, the wait ignores it.
    asio::awaitable<T> wait(Key key, std::optional<T> onCancel = std::nullopt) {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
            [this, key = std::move(key), onCancel](auto handler) {
                auto executor = asio::get_associated_executor(handler);
                auto slot = asio::get_associated_cancellation_slot(handler);
                Resume resume([executor, handler = std::move(handler)](T value) mutable {
                    asio::post(executor, asio::append(std::move(handler), std::move(value)));
                });
                std::unique_lock lock(mutex_);
                std::optional<T> ready = everyone_;
                if (const auto early = released_.find(key); !ready && early != released_.end()) {
                    ready = std::move(early->second);
                    released_.erase(early);
                }
                if (ready) {
                    lock.unlock();
                    std::move(resume)(std::move(*ready));
                    return;
                }
                if (onCancel && slot.is_connected()) {
                    slot.assign(
                        [this, key, value = *onCancel](asio::cancellation_type) { release(key, value); });
                }
                waiting_.emplace(key, std::move(resume));
            },
            asio::use_awaitable);
    }

    // Ends the waits for the key with the value; one that has not begun yet ends as it begins.
    void release(const Key& key, T value) {
        std::vector<Resume> resumes;
        {
            const std::lock_guard guard(mutex_);
            const auto [first, last] = waiting_.equal_range(key);
            if (first == last)
                released_.insert_or_assign(key, value);
            for (auto each = first; each != last; ++each)
                resumes.push_back(std::move(each->second));
            waiting_.erase(first, last);
        }
        for (Resume& resume : resumes)
            std::move(resume)(value);
    }

    // Ends every wait with the value, those that have not begun yet included.
    void releaseAll(T value) {
        std::unordered_multimap<Key, Resume> waiting;
        {
            const std::lock_guard guard(mutex_);
            everyone_ = value;
            waiting.swap(waiting_);
        }
        for (auto& [key, resume] : waiting)
            std::move(resume)(value);
    }

private:
    using Resume = asio::any_completion_handler<void(T)>;

    std::mutex mutex_;
    std::unordered_multimap<Key, Resume> waiting_;
    std::unordered_map<Key, T> released_;
    std::optional<T> everyone_;
};

} // namespace corvane::testing
