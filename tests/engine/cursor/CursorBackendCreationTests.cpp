// Chat creation under durable reservations, with recording fakes in place of the desktop driver
// and of Cursor's agent tool: a reservation is written before anything is created, answers with
// its chat once resolved, and is never run twice while its outcome is in doubt.

#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopCreationFailure.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendCreationTests {

using Phase = CodexWorkState::Phase;

constexpr std::string_view created = "00000000-0000-4000-8000-0000000000c1";
const std::string uncertain = "Created desktop chat identity is uncertain; reservation retained";
const std::string repeated = "Desktop creation may have completed; the intent cannot be repeated";

template <class T>
std::string failureOf(CursorBackendHarness& harness, asio::awaitable<T> operation) {
    try {
        harness.run(std::move(operation));
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

// A bound, resumed backend whose selected desktop chat stopped (seen by a stop hook of the
// installed version 3.29.9, which also proved desktop delivery), with a fake desktop driver that
// adds the created conversations to Cursor's inventory.
struct DesktopCreationBench {
    // The desktop driver: each creation is counted and made by `create`.
    class Desktop final : public CursorBackendHarness::DesktopApp {
    public:
        explicit Desktop(DesktopCreationBench& bench)
            : DesktopApp(bench.harness)
            , bench_(bench) {}
        asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation preparation) override {
            ++bench_.creations;
            co_return co_await bench_.create(preparation);
        }

    private:
        DesktopCreationBench& bench_;
    };
    // Cursor's chat stores with `inventory` as the desktop's conversations.
    class Chats final : public CursorBackendHarness::ChatStore {
    public:
        explicit Chats(DesktopCreationBench& bench)
            : ChatStore(bench.harness)
            , bench_(bench) {}
        std::set<std::string> desktopConversationIDs() const override { return bench_.inventory; }

    private:
        DesktopCreationBench& bench_;
    };

    explicit DesktopCreationBench(std::string version = "3.29.9") {
        harness.account.desktopVersion = version;
        CodexWorkState source =
            harness.readChat(CursorBackendHarness::conversation, "Source", AgentExecutionSurface::desktop);
        source.phase = Phase::completed;
        harness.sessions = {source};
        harness.selectedConversation = std::string(CursorBackendHarness::conversation);
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = harness.account.id;
            state.desktopDeliveryVersion = version;
            state.desktopDeliveryReceiptVersion = version;
        });
        harness.storeObservation(harness.desktopHook("stop"), harness.desktopTarget(), Phase::completed);
        harness.store([&](CursorRegistryState& state) { state.sessions.at(0).stopHookVersion = version; });
        start();
    }

    CursorExecutionBackend& start() {
        CursorExecutionBackend& backend = harness.start(
            {.desktop = std::make_shared<Desktop>(*this), .chats = std::make_shared<Chats>(*this)});
        harness.readAccount();
        harness.run(backend.setPaused(false));
        return backend;
    }

    AgentTargetIdentity prepare(const Uuid& reservation) {
        return harness.run(
            harness.backend->prepareDesktop(harness.desktopTarget().cursorTarget(), reservation));
    }
    std::string prepareFailure(const Uuid& reservation) {
        return failureOf(
            harness, harness.backend->prepareDesktop(harness.desktopTarget().cursorTarget(), reservation));
    }

    CursorBackendHarness harness;
    std::set<std::string> inventory{std::string(CursorBackendHarness::conversation)};
    int creations = 0;
    // What the driver does: by default it creates one conversation.
    std::function<asio::awaitable<AgentTargetIdentity>(CursorDesktopPreparation)> create =
        [this](CursorDesktopPreparation) -> asio::awaitable<AgentTargetIdentity> {
        inventory.insert(std::string(created));
        co_return harness.desktopTarget(created);
    };
};

TEST(CursorBackendDesktopCreation, AResolvedReservationAnswersWithItsChatWithoutCreatingAgain) {
    DesktopCreationBench bench;
    const Uuid reservation = platform::randomUuid();
    EXPECT_EQ(bench.prepare(reservation), bench.harness.desktopTarget(created));
    EXPECT_EQ(bench.harness.stored().desktopPreparations->at(0).identity,
              bench.harness.desktopTarget(created));
    EXPECT_EQ(bench.prepare(reservation), bench.harness.desktopTarget(created));
    EXPECT_EQ(bench.creations, 1);
}

TEST(CursorBackendDesktopCreation, TheSameReservationIsRefusedWhileItsCreationRuns) {
    DesktopCreationBench bench;
    const Uuid reservation = platform::randomUuid();
    std::string meanwhile;
    const auto first = bench.create;
    bench.create = [&](CursorDesktopPreparation preparation) -> asio::awaitable<AgentTargetIdentity> {
        // The reservation is in the registry before the driver runs.
        EXPECT_EQ(bench.harness.stored().desktopPreparations->at(0).id, reservation);
        try {
            co_await bench.harness.backend->prepareDesktop(bench.harness.desktopTarget().cursorTarget(),
                                                           reservation);
        } catch (const Refusal& failure) {
            meanwhile = failure.what();
        }
        co_return co_await first(preparation);
    };
    bench.prepare(reservation);
    EXPECT_EQ(meanwhile, "Desktop chat creation needs the qualified, unpaused Cursor account");
}

TEST(CursorBackendDesktopCreation, AnUncertainResultIsNeverRepeatedAlsoAfterARestart) {
    struct Case {
        const char* name;
        std::function<asio::awaitable<void>(DesktopCreationBench&)> during;
    };
    const Case cases[] = {
        {"two new conversations",
         [](DesktopCreationBench& bench) -> asio::awaitable<void> {
             bench.inventory.insert("00000000-0000-4000-8000-0000000000c2");
             co_return;
         }},
        {"a pause and resume",
         [](DesktopCreationBench& bench) -> asio::awaitable<void> {
             co_await bench.harness.backend->setPaused(true);
             co_await bench.harness.backend->setPaused(false);
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopCreationBench bench;
        const auto first = bench.create;
        bench.create = [&](CursorDesktopPreparation preparation) -> asio::awaitable<AgentTargetIdentity> {
            const AgentTargetIdentity identity = co_await first(preparation);
            co_await testCase.during(bench);
            co_return identity;
        };
        const Uuid reservation = platform::randomUuid();
        EXPECT_EQ(bench.prepareFailure(reservation), uncertain);
        EXPECT_EQ(bench.prepareFailure(reservation), repeated);
        bench.start();
        EXPECT_EQ(bench.prepareFailure(reservation), repeated);
        EXPECT_EQ(bench.creations, 1);
    }
}

TEST(CursorBackendDesktopCreation, ANotPressedCreationRunsAgainWhileTheInventoryIsUnchanged) {
    DesktopCreationBench bench;
    const auto first = bench.create;
    bench.create = [&](CursorDesktopPreparation) -> asio::awaitable<AgentTargetIdentity> {
        throw CursorDesktopCreationFailure::notPressed("New Chat button missing");
        co_return AgentTargetIdentity{};
    };
    const Uuid reservation = platform::randomUuid();
    EXPECT_EQ(bench.prepareFailure(reservation), "New Chat button missing");
    EXPECT_EQ(bench.harness.stored().desktopPreparations->at(0).notPressedReason, "New Chat button missing");

    bench.create = first;
    EXPECT_EQ(bench.prepare(reservation), bench.harness.desktopTarget(created));
    const CursorDesktopPreparation record = bench.harness.stored().desktopPreparations->at(0);
    EXPECT_EQ(record.preflightFailures, std::vector<std::string>{"New Chat button missing"});
    EXPECT_FALSE(record.notPressedReason) << "the renewed reservation";
    EXPECT_EQ(bench.creations, 2);
}

TEST(CursorBackendDesktopCreation, AReviewRecordsItsPrefixedReasonWithinTheLimit) {
    for (const std::size_t length : {1005U, 1006U}) {
        SCOPED_TRACE(length);
        DesktopCreationBench bench;
        bench.create = [&](CursorDesktopPreparation) -> asio::awaitable<AgentTargetIdentity> {
            throw Refusal::unavailable("Cursor window closed");
            co_return AgentTargetIdentity{};
        };
        const Uuid reservation = platform::randomUuid();
        EXPECT_EQ(bench.prepareFailure(reservation), "Cursor window closed");
        const std::string reason(length, 'r');
        EXPECT_EQ(failureOf(bench.harness,
                            bench.harness.backend->reviewDesktopCreationNotPressed(reservation, reason)),
                  length == 1005 ? "no failure" : "Invalid desktop pre-press review");
        const CursorDesktopPreparation record = bench.harness.stored().desktopPreparations->at(0);
        EXPECT_EQ(record.notPressedReason.has_value(), length == 1005);
    }
}

TEST(CursorBackendDesktopCreation, AnotherDesktopVersionCreatesNothing) {
    DesktopCreationBench bench("3.29.8");
    EXPECT_EQ(bench.prepareFailure(platform::randomUuid()),
              "Desktop chat creation needs the qualified, unpaused Cursor account");
    EXPECT_EQ(bench.creations, 0);
}

// A bound backend whose command-line delivery is proven, with a fake agent tool that answers
// create-chat with the texts the test queues.
struct CLICreationBench {
    // Cursor's agent tool: each creation records its workspace and answers `answer`.
    class CLITool final : public CursorBackendHarness::CLITool {
    public:
        explicit CLITool(CLICreationBench& bench)
            : CursorBackendHarness::CLITool(bench.harness)
            , bench_(bench) {}
        asio::awaitable<std::string> createChat(CursorAccount, std::string workspace) override {
            bench_.workspaces.push_back(std::move(workspace));
            co_return bench_.answer;
        }

    private:
        CLICreationBench& bench_;
    };

    CLICreationBench() {
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = harness.account.id;
            state.cliDeliveryVersion = harness.account.cliVersion;
        });
        harness.start({.cli = std::make_shared<CLITool>(*this)});
        harness.readAccount();
    }

    std::string prepare(const Uuid& reservation) {
        try {
            return harness.run(harness.backend->prepareCLI(harness.workspace.string(), reservation))
                .conversationID;
        } catch (const std::exception& failure) {
            return failure.what();
        }
    }

    CursorBackendHarness harness;
    std::string answer = "0000000A-0000-4000-8000-0000000000C1";
    std::vector<std::string> workspaces;
};

TEST(CursorBackendCLICreation, APausedBackendCreatesOnceAndStoresTheIdInLowerCase) {
    CLICreationBench bench;
    ASSERT_TRUE(bench.harness.run(bench.harness.backend->status()).paused);
    const Uuid reservation = platform::randomUuid();
    EXPECT_EQ(bench.prepare(reservation), "0000000a-0000-4000-8000-0000000000c1");
    EXPECT_EQ(bench.harness.stored().preparations->at(0).nativeID, "0000000a-0000-4000-8000-0000000000c1");
    EXPECT_EQ(bench.prepare(reservation), "0000000a-0000-4000-8000-0000000000c1");
    EXPECT_EQ(bench.workspaces.size(), 1U);

    bench.harness.account.cliVersion = "2026.02.01";
    bench.harness.store([&](CursorRegistryState& state) { state.cliDeliveryVersion = "2026.02.01"; });
    bench.harness.start();
    bench.harness.readAccount();
    EXPECT_EQ(bench.prepare(reservation), "CLI reservation binding changed");
}

TEST(CursorBackendCLICreation, AnUncertainIdBlocksTheWorkspace) {
    CLICreationBench bench;
    bench.answer = "not a chat id";
    const Uuid reservation = platform::randomUuid();
    EXPECT_EQ(bench.prepare(reservation),
              "Empty-chat identity or account is uncertain; reservation retained");
    EXPECT_EQ(bench.prepare(reservation),
              "Empty-chat creation may have completed; reconcile this reservation before retrying");
    EXPECT_EQ(bench.prepare(platform::randomUuid()),
              "An empty-chat creation is unresolved in this workspace; reconcile it before creating another");
    EXPECT_EQ(bench.workspaces.size(), 1U);
}

} // namespace corvane::testing::cursorBackendCreationTests
