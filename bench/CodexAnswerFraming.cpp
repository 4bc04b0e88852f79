// What the Codex app-server client pays to frame and decode a large answer beside parsing it.
// An 8 MiB answer line (a page of conversation items, as "thread/items/list" returns them) reaches
// the client through a pipe in 64 KiB writes; the client reads it into its line buffer, cuts the
// line, parses it with the nesting check, matches the id and keeps the result as a JSONValue.
// Goal: at most 1.5 times nlohmann's parse of the same line alone, measured in the same run.
#include "networking/codex/CodexAnswerReader.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

using namespace corvane;
namespace asio = boost::asio;

constexpr std::size_t lineSize = 8 * 1024 * 1024 - 1;
constexpr std::size_t pieceSize = 64 * 1024;

// An answer of conversation items, padded to exactly the line size.
std::string answerLine() {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    // Room for the members around the items and the padding's own key.
    std::size_t length = 128;
    for (int index = 0;; ++index) {
        nlohmann::ordered_json item = {
            {"id", "item-" + std::to_string(index)},
            {"type", index % 3 == 0 ? "userMessage" : "agentMessage"},
            {"turnId", "019a6f00-0000-7000-8000-" + std::to_string(100000000000 + index / 7)},
            {"text", std::string(180, static_cast<char>('a' + index % 26)) + " \"quoted\" \\ path/to/file"},
            {"status", "completed"},
            {"createdAt", 1757000000.25 + index},
            {"tokens", {{"input", 1200 + index}, {"output", 340}, {"cached", true}}},
            {"tags", {"edit", "shell", nullptr}}};
        length += item.dump().size() + 1;
        if (length > lineSize)
            break;
        items.push_back(std::move(item));
    }
    nlohmann::ordered_json answer = {
        {"id", 1}, {"result", {{"data", items}, {"nextCursor", nullptr}}}, {"pad", ""}};
    const std::size_t bare = answer.dump().size();
    answer["pad"] = std::string(lineSize - bare, ' ');
    return answer.dump();
}

const std::string& line() {
    static const std::string text = answerLine();
    return text;
}

// The pipe's writer runs on the same thread as the reader, as a coroutine that writes one piece
// whenever the pipe has room, so that the time measured is the work of both ends and not the
// machine's scheduling of a second thread.
asio::awaitable<void> writeInPieces(asio::posix::stream_descriptor& input, const std::string& bytes) {
    for (std::size_t start = 0; start < bytes.size(); start += pieceSize) {
        const std::size_t length = std::min(pieceSize, bytes.size() - start);
        co_await asio::async_write(input, asio::buffer(bytes.data() + start, length), asio::use_awaitable);
    }
    input.close();
}

void BM_FramedAndDecodedFromAPipe(benchmark::State& state) {
    const std::string bytes = line() + "\n";
    for (auto _ : state) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        asio::io_context context;
        asio::posix::stream_descriptor output(context, ends[0]);
        asio::posix::stream_descriptor input(context, ends[1]);
        asio::co_spawn(context, writeInPieces(input, bytes), asio::detached);
        auto answer = asio::co_spawn(
            context,
            [&output]() -> asio::awaitable<CodexAnswer> {
                CodexAnswerReader reader(output);
                co_return co_await reader.answer(1);
            },
            asio::use_future);
        context.run();
        benchmark::DoNotOptimize(answer.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FramedAndDecodedFromAPipe)->Unit(benchmark::kMillisecond)->MinTime(2);

void BM_NlohmannParseAlone(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(line()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line().size()));
}
BENCHMARK(BM_NlohmannParseAlone)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace
