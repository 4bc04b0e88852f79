// The worker runtime runs a continuation cycle every five seconds, and the engine's action list
// only grows: every continuation it ever planned stays in it. This measures an idle cycle over
// 5,000 settled historical actions (released resumes, cancelled and superseded retries; nothing
// due, nothing in flight) with a scripted discovery of 20 idle conversations, beside a baseline
// that copies the same 5,000 actions once. The cycle should take at most three times the
// baseline's time.

#include "bench/AwaitOnContext.hpp"
#include "bench/BenchFacilities.hpp"
#include "bench/ScratchFolder.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/DispatchProgram.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/support/ManualClock.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

constexpr int actionCount = 5000;
constexpr int chatCount = 20;
const Date now = Date::fromUnixSeconds(1757080800);

std::string chatID(int n) {
    const std::string digits = std::to_string(n);
    return "0199a1b2-c3d4-7e5f-8a9b-" + std::string(12 - digits.size(), '0') + digits;
}

// A continuation planned long ago that has settled: a resume whose turn is over, or a retry
// that was cancelled or superseded before it was sent.
ContinuationAction historical(int n) {
    ContinuationAction action{.id = platform::randomUuid(),
                              .thread = ConversationRef::fromKey(chatID(n % chatCount)),
                              .name = "Chat " + std::to_string(n % chatCount),
                              .message = "Continue.",
                              .failureID = "failure-" + std::to_string(n),
                              .due = now.advanced(-86400.0 - n * 60.0),
                              .date = now.advanced(-86400.0 - n * 60.0),
                              .state = ContinuationState::resumed,
                              .reason = "Matching message and started turn observed in the intended chat"};
    action.workspace = "/Users/sam/src/project-" + std::to_string(n % chatCount);
    switch (n % 3) {
    case 0:
        action.submittedAt = action.due;
        action.executionFinishedAt = action.due.advanced(600);
        action.deliveryMessage = "[CORVANE-DISPATCH:" + platform::randomUuid().text() + "]\nContinue.";
        action.observedTurn = "turn-" + std::to_string(n);
        break;
    case 1:
        action.state = ContinuationState::cancelled;
        action.reason = "Cancelled by owner";
        break;
    default:
        action.state = ContinuationState::superseded;
        action.reason = "Original failure is no longer the latest turn";
        break;
    }
    return action;
}

// Idle chats: a discovery finds them all; an idle cycle reads and sends nothing.
class IdleChats final : public ContinuationChats {
public:
    explicit IdleChats(const std::vector<CodexThreadState>& chats)
        : chats_(chats) {}

    asio::awaitable<ContinuationScan> scan(ContinuationConfiguration) override {
        co_return ContinuationScan{.threads = chats_, .connection = "Connected to Codex service"};
    }
    asio::awaitable<DispatchProgram> program(ConversationRef, ContinuationConfiguration) override {
        co_return DispatchProgram{};
    }
    asio::awaitable<CodexThreadState> read(ConversationRef, ContinuationConfiguration,
                                           DispatchProgram) override {
        throw std::logic_error("an idle cycle reads no conversation");
    }
    std::optional<std::string> refusal(const ConversationRef&, std::string_view) const override {
        return std::nullopt;
    }
    asio::awaitable<void> deliver(ConversationRef, std::string, ContinuationConfiguration,
                                  std::optional<Uuid>, DispatchProgram) override {
        throw std::logic_error("an idle cycle sends nothing");
    }

private:
    const std::vector<CodexThreadState>& chats_;
};

struct World {
    bench::ScratchFolder folder;
    testing::ManualClock clock{now};
    asio::io_context io;
    std::vector<CodexThreadState> chats;
    std::vector<ContinuationAction> history;
    std::unique_ptr<ContinuationEngine> engine;

    World() {
        const AppPaths paths(folder.path() / "support");
        const std::string home = (folder.path() / "codex").string();
        ContinuationJournal journal(paths.continuationJournal(), ::getuid(), home, clock);
        for (int c = 0; c < chatCount; ++c) {
            CodexThreadState chat{.id = ConversationRef::fromKey(chatID(c))};
            chat.workspace = "/Users/sam/src/project-" + std::to_string(c);
            chat.phase = "idle";
            chat.latestTurn = "turn-latest-" + std::to_string(c);
            chats.push_back(std::move(chat));
        }
        for (int n = 0; n < actionCount; ++n) {
            history.push_back(historical(n));
            journal.append(history.back());
        }
        ContinuationConfiguration configuration{.codexHome = home};
        configuration.enabled = true;
        engine = std::make_unique<ContinuationEngine>(
            io.get_executor(), journal, paths, configuration, bench::benchFacilities(clock),
            ContinuationPorts{.chats = std::make_shared<IdleChats>(chats)});
        cycle(); // the first cycle's recovery pass
    }

    void cycle() { bench::await(io, engine->tick()); }

    // Whether the last cycle ran in full: it began now and left no issue.
    bool ranQuietly() {
        return bench::await(io, engine->flags()).heartbeat == clock.now() &&
               !bench::await(io, engine->snapshot()).issue;
    }
};

World& world() {
    static World made;
    return made;
}

void idleCycle(benchmark::State& state) {
    World& made = world();
    for (auto _ : state) {
        made.clock.advance(5);
        made.cycle();
    }
    if (!made.ranQuietly())
        state.SkipWithError("the cycle did not run, or it reported an issue");
}
BENCHMARK(idleCycle)->Unit(benchmark::kMicrosecond);

void copyActions(benchmark::State& state) {
    const World& made = world();
    for (auto _ : state) {
        std::vector<ContinuationAction> copy = made.history;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(copyActions)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane
