/*
 * Sends fixed bytes through a real pipe and checks how LineReader cuts them into lines, under a
 * byte limit and with two ways to treat an unterminated tail. Both tests go through linesOf, which
 * fills and closes the pipe before a coroutine reads it to the end. The result is either the lines
 * or the error text, so lines read before a failure are not in it.
 */
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/LineReader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::platform::lineReaderTests {
namespace {

namespace asio = boost::asio;

// The lines read from a pipe that carried the bytes and was then closed; the text of the error
// if reading failed.
std::variant<std::vector<std::string>, std::string>
linesOf(const std::string& bytes, std::size_t limit,
        LineReader::Unterminated unterminated = LineReader::Unterminated::lastLine) {
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Nothing reads yet, so the bytes must fit in the pipe's buffer; a larger text would block
    // here for good.
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    asio::io_context context;
    asio::posix::stream_descriptor stream(context, ends[0]);
    auto read = asio::co_spawn(
        context,
        [&]() -> asio::awaitable<std::vector<std::string>> {
            LineReader reader(stream, limit, unterminated);
            std::vector<std::string> lines;
            // An empty line is an optional holding "", which keeps the loop going; only an
            // optional without a value ends it.
            while (auto line = co_await reader.next())
                lines.push_back(std::move(*line));
            co_return lines;
        },
        asio::use_future);
    // The coroutine runs inside this call, on this thread, so the future is ready before get,
    // which rethrows what the coroutine threw.
    context.run();
    try {
        return read.get();
    } catch (const ChildProcessError& error) {
        EXPECT_EQ(error.reason(), ChildProcessError::Reason::outputTooLarge);
        return error.what();
    }
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsAtLineFeedsAndRefusesALineOverItsLimit) {
    const struct {
        const char* name;
        std::string bytes;
        // The line feed does not count: "12345\n" passes a limit of 5, "123456" does not.
        std::size_t limit;
        std::variant<Lines, std::string> read;
    } cases[] = {
        {"lines", "a\nbb\n\nccc\n", 5, Lines{"a", "bb", "", "ccc"}},
        {"a last line without its line feed", "a\nbb", 5, Lines{"a", "bb"}},
        {"nothing", "", 5, Lines{}},
        {"a line at the limit", "12345\n6\n", 5, Lines{"12345", "6"}},
        {"a line over the limit", "1\n123456\n", 5, "A line of output is over 5 bytes."},
        {"a last line over the limit", "123456", 5, "A line of output is over 5 bytes."},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(linesOf(example.bytes, example.limit), example.read);
    }
}

TEST(LineReader, BytesAfterTheLastLineFeedCanBeDiscarded) {
    constexpr auto discarded = LineReader::Unterminated::discarded;
    EXPECT_EQ(linesOf("a\nbb", 5, discarded), (std::variant<Lines, std::string>(Lines{"a"})));
    EXPECT_EQ(linesOf("a\n", 5, discarded), (std::variant<Lines, std::string>(Lines{"a"})));
    // The limit holds for the tail too, even where it would be discarded.
    EXPECT_EQ(linesOf("123456", 5, discarded),
              (std::variant<Lines, std::string>("A line of output is over 5 bytes.")));
}

} // namespace
} // namespace corvane::platform::lineReaderTests
