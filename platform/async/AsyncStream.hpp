#pragma once

// A one-way stream of values from a producer (usually an actor) to one consumer on any
// executor. The producer yields values and finally finishes the stream; the consumer awaits
// them one at a time and reads nothing once the stream is finished and drained.
//
// Two kinds of buffering: `newest` keeps only the latest value the consumer has not read yet,
// so a slow consumer sees the current state and never a backlog; `unbounded` keeps every value
// in order, so none is lost however slow the consumer is.
//
// Both ends may be used from any thread. A waiting consumer is always resumed through its own
// executor, never inside the producer's call.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

enum class StreamBuffering { newest, unbounded };

template <class T>
class AsyncStream;
template <class T>
class AsyncStreamWriter;

// A new stream: the consumer's end and the producer's end.
template <class T>
std::pair<AsyncStream<T>, AsyncStreamWriter<T>> makeAsyncStream(StreamBuffering buffering);

namespace detail {

template <class T>
class StreamState {
public:
    using Waiter = asio::any_completion_handler<void(std::optional<T>)>;

    explicit StreamState(StreamBuffering buffering)
        : buffering_(buffering) {}

    bool yield(T value) {
        std::unique_lock lock(mutex_);
        if (readerGone_ || finished_)
            return false;
        if (waiter_) {
            Waiter waiter = std::move(*waiter_);
            waiter_.reset();
            lock.unlock();
            resume(std::move(waiter), std::move(value));
            return true;
        }
        if (buffering_ == StreamBuffering::newest)
            buffer_.clear();
        buffer_.push_back(std::move(value));
        return true;
    }

    void finish() {
        std::unique_lock lock(mutex_);
        finished_ = true;
        std::optional<Waiter> waiter = std::exchange(waiter_, std::nullopt);
        lock.unlock();
        if (waiter)
            resume(std::move(*waiter), std::nullopt);
    }

    void wait(Waiter waiter) {
        std::unique_lock lock(mutex_);
        if (waiter_)
            throw std::logic_error("A stream has one consumer, which reads one value at a time.");
        if (!buffer_.empty()) {
            T value = std::move(buffer_.front());
            buffer_.pop_front();
            lock.unlock();
            resume(std::move(waiter), std::move(value));
        } else if (finished_ || readerGone_) {
            lock.unlock();
            resume(std::move(waiter), std::nullopt);
        } else {
            waiter_ = std::move(waiter);
        }
    }

    void abandon() {
        std::unique_lock lock(mutex_);
        readerGone_ = true;
        buffer_.clear();
        std::optional<Waiter> waiter = std::exchange(waiter_, std::nullopt);
        lock.unlock();
        if (waiter)
            resume(std::move(*waiter), std::nullopt);
    }

private:
    // A waiter posts its consumer's continuation (see AsyncStream::next), so this never runs the
    // consumer inside the producer's call.
    static void resume(Waiter waiter, std::optional<T> value) { std::move(waiter)(std::move(value)); }

    std::mutex mutex_;
    const StreamBuffering buffering_;
    std::deque<T> buffer_;
    std::optional<Waiter> waiter_;
    bool finished_ = false;
    bool readerGone_ = false;
};

} // namespace detail

// The consumer's end. Dropping it tells the producer that nobody listens any more. A
// default-constructed stream has ended.
template <class T>
class AsyncStream {
public:
    AsyncStream() = default;
    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() { release(); }

    // The next value; nothing once the stream is finished and every buffered value was read.
    asio::awaitable<std::optional<T>> next() {
        return asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<T>)>(
            [state = state_](auto handler) {
                // The consumer continues on its own executor, wherever the value comes from.
                auto executor = asio::get_associated_executor(handler);
                auto resume = [executor, handler = std::move(handler)](std::optional<T> value) mutable {
                    asio::post(executor, asio::append(std::move(handler), std::move(value)));
                };
                if (state) {
                    state->wait(std::move(resume));
                } else {
                    resume(std::nullopt);
                }
            },
            asio::use_awaitable);
    }

private:
    friend std::pair<AsyncStream<T>, AsyncStreamWriter<T>> makeAsyncStream<T>(StreamBuffering);

    explicit AsyncStream(std::shared_ptr<detail::StreamState<T>> state)
        : state_(std::move(state)) {}

    void release() {
        if (state_)
            state_->abandon();
        state_.reset();
    }

    std::shared_ptr<detail::StreamState<T>> state_;
};

// The producer's end. Dropping it finishes the stream.
template <class T>
class AsyncStreamWriter {
public:
    AsyncStreamWriter(AsyncStreamWriter&&) noexcept = default;
    AsyncStreamWriter& operator=(AsyncStreamWriter&& other) noexcept {
        if (this != &other) {
            finish();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    AsyncStreamWriter(const AsyncStreamWriter&) = delete;
    AsyncStreamWriter& operator=(const AsyncStreamWriter&) = delete;
    ~AsyncStreamWriter() { finish(); }

    // Hands the value to the consumer or buffers it. False when the value was not taken: the
    // stream is finished, or its consumer has gone and the producer can forget it.
    bool yield(T value) { return state_ && state_->yield(std::move(value)); }

    // Ends the stream: the consumer still reads what is buffered, then nothing. Repeating it
    // changes nothing.
    void finish() {
        if (state_)
            state_->finish();
    }

private:
    friend std::pair<AsyncStream<T>, AsyncStreamWriter<T>> makeAsyncStream<T>(StreamBuffering);

    explicit AsyncStreamWriter(std::shared_ptr<detail::StreamState<T>> state)
        : state_(std::move(state)) {}

    std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
std::pair<AsyncStream<T>, AsyncStreamWriter<T>> makeAsyncStream(StreamBuffering buffering) {
    auto state = std::make_shared<detail::StreamState<T>>(buffering);
    return {AsyncStream<T>(state), AsyncStreamWriter<T>(state)};
}

} // namespace corvane
