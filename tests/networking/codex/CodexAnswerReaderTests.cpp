// Finding the app-server's answer to one request among the lines of its output.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "networking/codex/CodexAnswerReader.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace corvane::codexAnswerReaderTests {
namespace {

namespace asio = boost::asio;

// The answers to the requests with these ids, in turn, read from a pipe that carried the bytes and
// was then closed: each as its result or "rejected: <reason>", then what ended the reading.
std::vector<std::string> answersTo(const std::string& bytes, std::vector<std::int64_t> ids) {
    // The first descriptor is the reading end and the second the writing end.
    int ends[2] = {-1, -1};
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // A pipe holds only a limited number of bytes, so writing a long line blocks until the reader
    // takes some out. Writing on the test's thread before reading would then never finish.
    std::thread writer([&bytes, end = ends[1]] {
        EXPECT_EQ(::write(end, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(end);
    });
    asio::io_context context;
    // Takes over the reading end and closes it on leaving the function. That is after the writer
    // has been joined, so the writer never finds the pipe without a reader.
    asio::posix::stream_descriptor output(context, ends[0]);
    auto read = asio::co_spawn(
        context,
        [&]() -> asio::awaitable<std::vector<std::string>> {
            // One reader serves all the ids, because bytes it has read beyond one answer are
            // needed for the next.
            CodexAnswerReader reader(output);
            std::vector<std::string> answers;
            try {
                for (const std::int64_t id : ids) {
                    const CodexAnswer answer = co_await reader.answer(id);
                    answers.push_back(answer.rejection ? "rejected: " + *answer.rejection
                                                       : json::write(answer.result.json()));
                }
                // Reached only when every id found its answer; otherwise the last entry names what
                // stopped the reading, after the answers found until then.
                answers.push_back("done");
            } catch (const Refusal& failure) {
                answers.push_back(failure.what());
            } catch (const DataFault& error) {
                answers.push_back(error.kind() == DataFault::Kind::tooLarge ? "too large" : "wire error");
            } catch (const json::DecodingError&) {
                answers.push_back("not JSON");
            }
            co_return answers;
        },
        asio::use_future);
    context.run();
    // The thread uses the caller's bytes by reference and must end before this function returns.
    writer.join();
    return read.get();
}

using Answers = std::vector<std::string>;

TEST(CodexAnswerReader, FindsTheAnswerWithTheRequestsNumberId) {
    // Results are compared as JSON text, so a string keeps its quotes. Lines are read in order:
    // one that is not JSON ends the reading even though the wanted answer follows it, and an
    // answer counts only once its line feed has arrived.
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::int64_t> ids;
        Answers answers;
    } cases[] = {
        {"notifications and older answers are dropped",
         "{\"method\":\"configWarning\",\"params\":{}}\n{\"id\":6,\"result\":\"old\"}\n{\"id\":7,\"result\":"
         "\"new\"}\n",
         {7},
         {"\"new\"", "done"}},
        {"two answers in one read serve two requests",
         "{\"id\":1,\"result\":1}\n{\"id\":2,\"result\":2}\n",
         {1, 2},
         {"1", "2", "done"}},
        {"an id written as a fraction is the same number",
         "{\"id\":3.0,\"result\":true}\n",
         {3},
         {"true", "done"}},
        {"a string id is no answer", "{\"id\":\"4\",\"result\":true}\n", {4}, {"Codex connection closed"}},
        {"no result is null", "{\"id\":1}\n", {1}, {"null", "done"}},
        {"a null error is success",
         "{\"id\":1,\"error\":null,\"result\":{\"a\":[1]}}\n",
         {1},
         {"{\"a\":[1]}", "done"}},
        {"an error's message is the reason",
         "{\"id\":1,\"error\":{\"code\":-32600,\"message\":\"no such thread\"}}\n",
         {1},
         {"rejected: no such thread", "done"}},
        {"an error without a text message",
         "{\"id\":1,\"error\":{\"code\":-1}}\n{\"id\":2,\"error\":{\"message\":7}}\n{\"id\":3,\"error\":"
         "\"text\"}\n",
         {1, 2, 3},
         {"rejected: Codex rejected the request", "rejected: Codex rejected the request",
          "rejected: Codex rejected the request", "done"}},
        {"a line that is not JSON ends the reading",
         "{\"method\":\"x\"}\nnot json\n{\"id\":1,\"result\":1}\n",
         {1},
         {"not JSON"}},
        {"an answer without its line feed at the end is no answer",
         "{\"id\":1,\"result\":1}",
         {1},
         {"Codex connection closed"}},
        {"no output", "", {1}, {"Codex connection closed"}},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(answersTo(example.bytes, example.ids), example.answers);
    }
}

TEST(CodexAnswerReader, HoldsEightMebibytesWithoutALineFeedAndNotAByteMore) {
    const std::string start = "{\"id\":1,\"result\":\"";
    const std::string end = "\"}";
    // Pads the result so that the line has exactly the given length, not counting the line feed.
    const auto answerLine = [&](std::size_t length) {
        return start + std::string(length - start.size() - end.size(), 'x') + end;
    };
    // The line feed comes on top of the limit and is still accepted. Only the last entry is
    // checked, as the one before it is the huge result itself.
    EXPECT_EQ(answersTo(answerLine(CodexAnswerReader::bufferLimit) + "\n", {1}).back(), "done");
    // One byte more and the reading ends before any answer, so the failure is the only entry.
    EXPECT_EQ(answersTo(answerLine(CodexAnswerReader::bufferLimit + 1) + "\n", {1}), Answers{"too large"});
}

} // namespace
} // namespace corvane::codexAnswerReaderTests
