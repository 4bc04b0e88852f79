// Every cycle the continuation engine confirms each send it still waits on, reading the chat and
// looking for the send's receipt among its messages. This measures the confirmation of 200 queued
// sends, each to its own chat of 500 messages held in memory, none of them confirmed yet and all
// within their minute, so nothing is recorded; beside a baseline that copies the same 200 chat
// states once, as the reads themselves must. The confirmations should take at most three times
// the baseline's time.

#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/DispatchProgram.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane {
namespace {

// Fills a world with chats, one queued send per chat and a journal of those sends, then times the
// engine confirming them all against a plain copy of the chats. Each confirmation runs as a
// coroutine step on the world's io context and gets its chat through HeldChats, which copies it
// from the world's map. The sends are journalled before the engine is made from that journal. Both
// benchmarks use the same static world, and a confirmation leaves the sends queued, so each
// iteration meets the same state.
constexpr int chatCount = 200;
constexpr int messagesPerChat = 500;
const Date now = Date::fromUnixSeconds(1757080800);

std::string numbered(std::string_view prefix, int n) {
    const std::string digits = std::to_string(n);
    return std::string(prefix) + std::string(12 - digits.size(), '0') + digits;
}

// The chats as held in memory: a read copies one; nothing is discovered or sent.
class HeldChats final : public ContinuationChats {
public:
    // Keeps a reference, not a copy, so the map has to outlive this object. In World the map is
    // declared before the engine that is given the chats, and is therefore destroyed after it.
    explicit HeldChats(const std::map<ConversationRef, CodexThreadState>& chats)
        : chats_(chats) {}

    asio::awaitable<ContinuationScan> scan(ContinuationConfiguration) override {
        co_return ContinuationScan{};
    }
    asio::awaitable<DispatchProgram> program(ConversationRef, ContinuationConfiguration) override {
        co_return DispatchProgram{};
    }
    // The returned copy of the chat, with its 500 messages, is the cost that the baseline
    // reproduces. An ID that is not in the map makes at() throw std::out_of_range.
    asio::awaitable<CodexThreadState> read(ConversationRef thread, ContinuationConfiguration,
                                           DispatchProgram) override {
        co_return chats_.at(thread);
    }
    std::optional<std::string> refusal(const ConversationRef&, std::string_view) const override {
        return std::nullopt;
    }
    asio::awaitable<void> deliver(ConversationRef, std::string, ContinuationConfiguration,
                                  std::optional<Uuid>, DispatchProgram) override {
        co_return;
    }

private:
    const std::map<ConversationRef, CodexThreadState>& chats_;
};

struct World {
    bench::ScratchFolder folder;
    testing::ManualClock clock{now};
    asio::io_context io;
    std::map<ConversationRef, CodexThreadState> chats;
    std::vector<ContinuationAction> sends;
    std::unique_ptr<ContinuationEngine> engine;

    World() {
        const AppPaths paths(folder.path() / "support");
        const std::string home = (folder.path() / "codex").string();
        // The journal gets the same home as the engine's configuration further down, so both refer
        // to one Codex home.
        ContinuationJournal journal(paths.continuationJournal(), ::getuid(), home, clock);
        for (int c = 0; c < chatCount; ++c) {
            CodexThreadState chat{.id = ConversationRef::fromKey(numbered("0199a1b2-c3d4-7e5f-8a9b-", c))};
            chat.workspace = "/Users/sam/src/project-" + std::to_string(c);
            for (int m = 0; m < messagesPerChat; ++m) {
                // The times run up to just over a minute before now: message 0 is at now - 560 and
                // message 499 at now - 61. The sends are dated now - 10, so every message is older
                // than the send, and none of the texts carries a receipt.
                chat.messages.push_back(CodexObservedMessage{numbered("0199a1b3-0000-7000-8000-", m),
                                                             "Step " + std::to_string(m) + " of the plan",
                                                             now.advanced(m - messagesPerChat - 60.0)});
            }
            chat.latestTurn = chat.messages.back().turn;
            ContinuationAction send{.id = platform::randomUuid(),
                                    .thread = chat.id,
                                    .name = std::nullopt,
                                    .message = "Continue.",
                                    .failureID = std::nullopt,
                                    .due = now,
                                    .date = now.advanced(-10),
                                    .state = ContinuationState::queued,
                                    .reason = "Codex accepted delivery; waiting for matching turn evidence"};
            send.submittedAt = now.advanced(-10);
            // The baseline is the chat's latest turn, the one of message 499, so the chat shows no
            // turn newer than the send.
            send.baselineTurn = chat.latestTurn;
            journal.append(send);
            sends.push_back(send);
            // The chat is moved only here, after the send has taken its ID and latest turn. The
            // map's key is a copy of the ID.
            chats.emplace(chat.id, std::move(chat));
        }
        engine = std::make_unique<ContinuationEngine>(
            io.get_executor(), journal, paths, ContinuationConfiguration{.codexHome = home},
            bench::benchFacilities(clock), ContinuationPorts{.chats = std::make_shared<HeldChats>(chats)});
    }

    // Confirms the sends one after another in a single coroutine, since each confirmDelivery is
    // awaited before the next begins. Spawning only queues the coroutine; it makes progress once
    // io runs.
    void confirmAll() {
        asio::co_spawn(
            io,
            [this]() -> asio::awaitable<void> {
                for (const ContinuationAction& send : sends)
                    co_await engine->confirmDelivery(send);
            },
            asio::detached);
        // A run that ends for lack of work leaves the context stopped, and a later run would then
        // return at once without confirming anything. Restarting clears that state; on the first
        // call it changes nothing.
        io.restart();
        io.run();
    }
};

World& world() {
    // Built before the timed loop of whichever benchmark calls first, so making the 100,000
    // messages is not measured.
    static World made;
    return made;
}

void confirmQueuedSends(benchmark::State& state) {
    World& made = world();
    for (auto _ : state)
        made.confirmAll();
}
BENCHMARK(confirmQueuedSends)->Unit(benchmark::kMillisecond);

void copyChatStates(benchmark::State& state) {
    const World& made = world();
    for (auto _ : state) {
        std::vector<CodexThreadState> copies;
        // Reserving keeps reallocation of the vector out of the baseline, which leaves the copying
        // of the chats and their release at the end of each pass.
        copies.reserve(made.chats.size());
        for (const auto& [id, chat] : made.chats)
            copies.push_back(chat);
        benchmark::DoNotOptimize(copies);
    }
}
BENCHMARK(copyChatStates)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corvane
