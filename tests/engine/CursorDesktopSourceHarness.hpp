#pragma once

// The Cursor desktop approval source as its tests drive it: the real approval engine and store
// (in a temporary folder), a scripted window, a manual clock, and a revalidation the test
// answers. Time is printed in en_US in UTC.

#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "engine/sources/CursorDesktopEditRecheck.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/cursor/CursorAXFixture.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/FakeCursorSurface.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// The requests of the recorded windows: the Run card shows "ls -la", the edit prompt
// "~/notes/todo.md".
inline const Uuid shellID = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
inline const Uuid otherID = *Uuid::parse("2c5f39cb-3ab2-42e3-994a-1127e4ddb538");
inline constexpr std::string_view otherConversation = "0e1b9a3c-5d2f-4a6b-8c7d-9e0f1a2b3c4d";

// A request id of its own for each number.
inline Uuid requestID(int number) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", number);
    return *Uuid::parse(text);
}

struct RequestSpec {
    Uuid id;
    std::string command = "ls -la";
    double receivedAt = 0; // seconds after the harness's start
    std::optional<CursorDesktopRequestKind> kind{};
    std::string generation = "g1";
    std::string conversation = std::string(fixtureConversation);
};

class CursorDesktopSourceTest : public ::testing::Test {
public:
    // 2025-09-05T15:04:05Z, "3:04:05 PM" in the harness's locale and zone.
    static constexpr Date start = Date::fromUnixSeconds(1757084645);
    static constexpr std::string_view startTime = "3:04:05\u202FPM";

    template <class T>
    T run(asio::awaitable<T> operation) {
        return testing::run(io, std::move(operation));
    }
    void run(asio::awaitable<void> operation) { testing::run(io, std::move(operation)); }

    // The engine holds a registered source, and the source the engine: both are stopped.
    void TearDown() override {
        run(source->stop());
        run(engine->stop());
    }

    std::shared_ptr<CursorDesktopApprovalSource> build() {
        auto built = CursorDesktopApprovalSource::create(
            io.get_executor(), engine, surface, store, std::chrono::seconds(1),
            testing::borrowedFacilities(clock, idSource),
            [this](CursorPendingDesktopCommand command) -> asio::awaitable<bool> {
                revalidated.push_back(command);
                if (whileRevalidating)
                    co_await whileRevalidating();
                co_return current;
            },
            CursorDesktopEditRecheck{home.string(), {}, platform::canonicalPath});
        run(built->setPaused(false));
        return built;
    }

    CursorPendingDesktopCommand request(const RequestSpec& spec) const {
        return CursorPendingDesktopCommand{
            .requestID = spec.id,
            .identity = AgentTargetIdentity{AgentProvider::cursor, AgentExecutionSurface::desktop, "account",
                                            spec.conversation, 501, "/home/u/project", "/home/u/.cursor",
                                            "/usr/bin/cursor"},
            .generationID = spec.generation,
            .toolUseID = std::nullopt,
            .command = spec.command,
            .cwd = "/home/u/project",
            .cursorVersion = "3.30.8",
            .receivedAt = start.advanced(spec.receivedAt),
            .kind = spec.kind,
        };
    }
    CursorPendingDesktopCommand registered(const RequestSpec& spec) {
        const CursorPendingDesktopCommand command = request(spec);
        run(source->registerRequest(command));
        return command;
    }

    // The ids of the requests in the pending file, sorted.
    std::vector<Uuid> storedPending() const {
        std::vector<Uuid> ids;
        for (const auto& command : store.pending())
            ids.push_back(command.requestID);
        std::ranges::sort(ids);
        return ids;
    }

    void scan(CursorDesktopScan reading) {
        surface->readings = {std::move(reading)};
        run(source->scanOnce());
    }

    std::vector<AgentPrompt> live() {
        std::vector<AgentPrompt> prompts;
        for (const LivePrompt& prompt : run(engine->snapshot()).prompts)
            prompts.push_back(prompt.prompt);
        return prompts;
    }
    std::optional<SourceHealth> health() {
        const EngineSnapshot snapshot = run(engine->snapshot());
        const auto found = snapshot.sources.find(SourceID::cursorDesktop);
        if (found == snapshot.sources.end())
            return std::nullopt;
        return found->second;
    }
    std::vector<CursorDesktopApprovalRecord::State> recordStates() const {
        std::vector<CursorDesktopApprovalRecord::State> states;
        for (const auto& record : store.records())
            states.push_back(record.state);
        return states;
    }
    ApprovalOutcome approve(const AgentPrompt& prompt, int attempt = 1) {
        return run(source->approve(prompt, attempt));
    }

    // A complete reading of a window without cards, with `selected` as the selected conversation.
    static CursorDesktopScan emptyReading(std::string_view selected = fixtureConversation,
                                          bool complete = true, std::string version = "3.30.8") {
        return CursorDesktopScan{.windows = {axTree(R"({"role": "AXWindow"})")},
                                 .selectedConversation = std::string(selected),
                                 .cursorVersion = std::move(version),
                                 .complete = complete};
    }

    // The path an edit of "~/notes/todo.md" writes in the harness's home folder, as registered.
    std::string editTarget() const {
        std::filesystem::create_directories(home / "notes");
        return platform::canonicalPath((home / "notes" / "todo.md").string());
    }

    const ScopedEnvironment zone{"TZ", "UTC"};
    const ScopedEnvironment locale{"LC_ALL", "en_US.UTF-8"};
    asio::io_context io;
    testing::ManualClock clock{start};
    testing::SequentialIdSource idSource;
    TemporaryDirectory folder;
    std::filesystem::path home = folder / "home";
    CursorDesktopApprovalStore store{folder / "cursor"};
    std::shared_ptr<ApprovalEngine> engine = ApprovalEngine::create(
        io.get_executor(), {.countdown = 2, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
        testing::borrowedFacilities(clock, idSource));
    std::shared_ptr<Collected<ActivityEntry>> finished = collect(io, run(engine->finished()));
    std::shared_ptr<FakeCursorSurface> surface = std::make_shared<FakeCursorSurface>();
    bool current = true;
    std::vector<CursorPendingDesktopCommand> revalidated;
    std::function<asio::awaitable<void>()> whileRevalidating;
    std::shared_ptr<CursorDesktopApprovalSource> source = build();
};

} // namespace corvane::testing
