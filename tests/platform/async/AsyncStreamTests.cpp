/*
 * Checks how the two ends of an AsyncStream work together: what the writer yields, what the reader
 * gets under each buffering mode, and how either end learns that the other is gone. Most checks
 * fill the stream first and then read it to its end with drain.
 */
#include "platform/async/AsyncStream.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace corvane::asyncStreamTests {
namespace {

// Reads every value until the stream ends, on the test's own executor.
std::vector<int> drain(asio::io_context& io, AsyncStream<int>& stream) {
    std::vector<int> values;
    bool ended = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            // An empty optional marks the end of the stream and stops the loop.
            while (const auto value = co_await stream.next())
                values.push_back(*value);
            ended = true;
        },
        asio::detached);
    // A context that ran out of work stays stopped, and run would return at once without this.
    io.restart();
    io.run();
    // Catches a run that came back with the reader still waiting.
    EXPECT_TRUE(ended);
    return values;
}

TEST(AsyncStream, NewestBufferingKeepsOnlyTheLatestUnreadValue) {
    asio::io_context io;
    // Nothing reads until drain, so 2 replaces 1 and 3 replaces 2.
    auto [stream, writer] = makeAsyncStream<int>(StreamBuffering::newest);
    for (int value : {1, 2, 3})
        EXPECT_TRUE(writer.yield(value));
    writer.finish();
    EXPECT_FALSE(writer.yield(4)); // a finished stream takes nothing more
    EXPECT_EQ(drain(io, stream), std::vector<int>{3});
}

TEST(AsyncStream, UnboundedBufferingDeliversEveryValueInOrderBeforeTheEnd) {
    asio::io_context io;
    auto [stream, writer] = makeAsyncStream<int>(StreamBuffering::unbounded);
    for (int value : {1, 2, 3})
        writer.yield(value);
    writer.finish();
    EXPECT_EQ(drain(io, stream), (std::vector<int>{1, 2, 3}));
}

TEST(AsyncStream, AWaitingConsumerIsResumedOnItsOwnExecutorNotInsideTheProducer) {
    asio::io_context io;
    auto [stream, writer] = makeAsyncStream<int>(StreamBuffering::newest);
    // The outer optional tells whether the read has finished, the inner one is its result; an
    // ended stream would give a filled outer and an empty inner.
    std::optional<std::optional<int>> read;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { read = co_await stream.next(); }, asio::detached);
    io.poll(); // the consumer now waits
    writer.yield(7);
    EXPECT_FALSE(read);
    io.poll();
    EXPECT_EQ(read, std::optional<int>(7));
}

TEST(AsyncStream, DroppingEitherEndEndsTheOther) {
    asio::io_context io;
    {
        auto [stream, writer] = makeAsyncStream<int>(StreamBuffering::unbounded);
        { const auto gone = std::move(stream); }
        EXPECT_FALSE(writer.yield(1));
    }
    auto [stream, writer] = makeAsyncStream<int>(StreamBuffering::unbounded);
    writer.yield(1);
    { const auto gone = std::move(writer); }
    // The value written before the writer went is still delivered ahead of the end.
    EXPECT_EQ(drain(io, stream), std::vector<int>{1});

    AsyncStream<int> ended;
    EXPECT_TRUE(drain(io, ended).empty());
}

} // namespace
} // namespace corvane::asyncStreamTests
