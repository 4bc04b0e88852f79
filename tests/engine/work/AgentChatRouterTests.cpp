/*
 * Checks which chat service an AgentChatRouter reaches for the different forms of conversation
 * key, and how a SourceStopCheck consults its watch. The router cases share a ScriptedChatWorld,
 * which supplies the services, logs their calls and raises the failures planted in it. routeEach()
 * turns one observation and one delivery per key into a flat list that is compared whole. The stop
 * check cases use a RecordingWatch instead, whose log belongs to the test.
 */
#include "domain/agent/NativeSessionReference.hpp"
#include "engine/work/AgentChatRouter.hpp"
#include "engine/work/SourceStopCheck.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::testing::agentChatRouterTests {
namespace {

using ::testing::ElementsAre;
using work::ScriptedChatWorld;

// A bare UUID text without a prefix. It is routed to "read" and "submit" whichever of the two
// optional services is present.
const std::string codexChat = "019a6f00-0000-7000-8000-0000000000a1";
const std::string nativeKey = NativeSessionReference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                                     samples::uuid(7), samples::uuid(8)}
                                  .key();
// Built by the identity's own key() rather than spelled out, so the test does not repeat the key's
// format.
const std::string cursorKey = AgentTargetIdentity{.provider = AgentProvider::cursor,
                                                  .surface = AgentExecutionSurface::desktop,
                                                  .accountID = "user_1",
                                                  .conversationID = "3b0d5c9e-7a51-4c57-9a43-2f6f0e0c1d2a",
                                                  .owner = 1000,
                                                  .workspace = "/srv/app",
                                                  .dataRoot = "/home/ada/.config/Cursor",
                                                  .executable = "/usr/bin/cursor"}
                                  .key();

class AgentChatRouterTest : public ::testing::Test {
public:
    asio::io_context io;
    ScriptedChatWorld world;
    ContinuationConfiguration configuration = workConfiguration();

    static ContinuationConfiguration workConfiguration() {
        ContinuationConfiguration settings;
        // Makes this configuration differ from a default one, which sendsEachKeyToItsService
        // relies on to tell the two apart.
        settings.codexHome = "/home/ada/.codex-work";
        return settings;
    }

    AgentChatRouterTest() {
        // The native key gets a chat state as well, because without the native service its
        // observation falls to "read".
        for (const std::string& key : {codexChat, nativeKey, cursorKey})
            world.chats[key] = CodexWorkState{.thread = CodexThreadState{.id = ConversationRef::fromKey(key)},
                                              .workspace = "/srv/app"};
    }

    // A null pointer leaves an optional service out; the Codex chats are given in both cases.
    AgentChatRouter router(bool withCursor, bool withNative) {
        return AgentChatRouter(world.codexChats(), withCursor ? world.cursorBackend() : nullptr,
                               withNative ? world.nativeSessions() : nullptr);
    }

    // The services a round of one observation and one delivery of each key reached, or the errors.
    std::vector<std::string> routeEach(const AgentChatRouter& chats) {
        std::vector<std::string> outcomes;
        for (const std::string& key : {codexChat, nativeKey, cursorKey}) {
            // Cleared per key, so the entries read below come from this key's two operations
            // alone.
            world.calls.clear();
            std::string observed = failureOf(io, chats.observe(ConversationRef::fromKey(key), configuration));
            std::string delivered =
                failureOf(io, chats.deliver(ConversationRef::fromKey(key), "Go on.", configuration));
            // Keeps the operation's name, the part before the first space. An entry without a
            // space stays whole, since find() then gives npos as the length.
            for (const std::string& call : world.calls)
                outcomes.push_back(call.substr(0, call.find(' ')));
            // failureOf() gives an empty text on success, so a success adds nothing here. Cursor
            // without its service therefore adds two errors and no calls.
            for (const std::string& failure : {observed, delivered}) {
                if (!failure.empty())
                    outcomes.push_back(failure);
            }
        }
        return outcomes;
    }
};

TEST_F(AgentChatRouterTest, sendsEachKeyToItsService) {
    // Read in pairs, observation then delivery, in the order codexChat, nativeKey, cursorKey. A
    // native key's delivery is "submit" with or without the native service; only its observation
    // moves, from "native.observe" to "read".
    EXPECT_THAT(routeEach(router(true, true)), ElementsAre("read", "submit", "native.observe", "submit",
                                                           "cursor.observe", "cursor.deliver"));
    EXPECT_THAT(routeEach(router(true, false)),
                ElementsAre("read", "submit", "read", "submit", "cursor.observe", "cursor.deliver"));
    // Cursor has no such fallback: without its service both operations fail.
    EXPECT_THAT(routeEach(router(false, true)), ElementsAre("read", "submit", "native.observe", "submit",
                                                            "unavailable: Cursor runtime is unavailable",
                                                            "unavailable: Cursor runtime is unavailable"));
    // Default configurations are skipped, so this proves that any other one reached a service
    // exactly as the router was given it.
    for (const ContinuationConfiguration& passed : world.configurations) {
        if (passed != ContinuationConfiguration{}) {
            EXPECT_EQ(passed, configuration);
        }
    }
}

TEST_F(AgentChatRouterTest, passesTheServicesErrorsOn) {
    const AgentChatRouter chats = router(true, true);
    // Keyed by chat. The same texts are expected back, so the router may neither reword them nor
    // put a prefix before them.
    world.failures = {{codexChat, "Codex app-server is not running"},
                      {cursorKey, "Cursor session is not verified"}};
    EXPECT_EQ(failureOf(io, chats.observe(ConversationRef::fromKey(codexChat), configuration)),
              "Codex app-server is not running");
    EXPECT_EQ(failureOf(io, chats.deliver(ConversationRef::fromKey(cursorKey), "Go on.", configuration)),
              "Cursor session is not verified");
}

// A record may name its chat by a text that is no key; such a chat reaches no service.
TEST_F(AgentChatRouterTest, aChatNamedByNoKeyReachesNoService) {
    // Both optional services are present, so a refusal cannot come from the lack of one.
    const AgentChatRouter chats = router(true, true);
    const std::string refused = "invalid: " + std::string(ConversationRef::unknownForm);
    // Three ways to hold no key: a product in the wrong letter case with numbers in place of
    // UUIDs, an empty text, and a default-constructed reference.
    for (const ConversationRef& thread : {ConversationRef::fromStoredText("agent:claudecode:cli:1:2"),
                                          ConversationRef::fromStoredText(""), ConversationRef()}) {
        EXPECT_EQ(failureOf(io, chats.observe(thread, configuration)), refused) << thread.key();
        EXPECT_EQ(failureOf(io, chats.deliver(thread, "Go on.", configuration)), refused) << thread.key();
    }
    // Looked at after all six calls: the refusal has to come before a service is asked, not after.
    EXPECT_THAT(world.calls, ::testing::IsEmpty());
}

// A watch that logs what it is asked ("watch" and the turn it was given) and answers stopped, or
// fails when given a failure.
class RecordingWatch final : public SourceStopWatch {
public:
    // Keeps a reference to `asked`, so that vector must outlive the watch and the check that holds
    // it.
    RecordingWatch(bool needsTurn, std::vector<std::string>& asked, std::optional<std::string> failure = {})
        : needsTurn_(needsTurn)
        , asked_(asked)
        , failure_(std::move(failure)) {}

    bool needsTurn() const override { return needsTurn_; }
    asio::awaitable<bool> stopped(WorkTarget, std::optional<std::string> turn,
                                  ContinuationConfiguration) override {
        asked_.push_back(turn ? "watch " + *turn : "watch");
        // stopped() is a coroutine, so this surfaces when its result is awaited, not at the call.
        // The question is already logged by then.
        if (failure_)
            throw std::runtime_error(*failure_);
        co_return true;
    }

private:
    bool needsTurn_;
    std::vector<std::string>& asked_;
    std::optional<std::string> failure_;
};

TEST(SourceStopCheck, asksAWatchThatNeedsTheTurnOnlyWithOne) {
    asio::io_context io;
    struct Case {
        const char* name;
        std::optional<bool> watchNeedsTurn; // no watch when absent
        std::optional<std::string> turn;
        bool stopped;
        std::vector<std::string> asked;
    };
    // An empty turn counts as none: with "" a turn-bound watch is not asked and the answer is
    // false, just as with no turn at all. No watch also means not stopped, even when a turn is
    // known.
    const Case cases[] = {
        {"a turn-bound watch and a turn", true, "turn-9", true, {"watch turn-9"}},
        {"a turn-bound watch and an empty turn", true, "", false, {}},
        {"a turn-bound watch without a turn", true, std::nullopt, false, {}},
        {"a watch that needs no turn, no turn", false, std::nullopt, true, {"watch"}},
        {"no watch", std::nullopt, "turn-9", false, {}},
    };
    for (const Case& each : cases) {
        // A fresh log per case, so an empty expectation proves that the watch was not asked.
        std::vector<std::string> asked;
        const SourceStopCheck check(
            each.watchNeedsTurn ? std::make_shared<RecordingWatch>(*each.watchNeedsTurn, asked) : nullptr);
        EXPECT_EQ(run(io, check.stopped(WorkTarget{}, each.turn, ContinuationConfiguration{})), each.stopped)
            << each.name;
        EXPECT_EQ(asked, each.asked) << each.name;
    }

    // A watch's failure passes through the check; it is not turned into the answer "not stopped".
    std::vector<std::string> asked;
    const SourceStopCheck failing(std::make_shared<RecordingWatch>(true, asked, "Stop state unreadable"));
    EXPECT_EQ(failureOf(io, failing.stopped(WorkTarget{}, "turn-9", ContinuationConfiguration{})),
              "Stop state unreadable");
}

} // namespace
} // namespace corvane::testing::agentChatRouterTests
