#include "domain/agent/NativeSessionReference.hpp"
#include "engine/work/AgentChatRouter.hpp"
#include "engine/work/SourceStopCheck.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::agentChatRouterTests {
namespace {

using ::testing::ElementsAre;
using work::ScriptedChatWorld;

const std::string codexChat = "019a6f00-0000-7000-8000-0000000000a1";
const std::string nativeKey = NativeSessionReference{AgentProduct::claudeCode, AgentExecutionSurface::cli,
                                                     samples::uuid(7), samples::uuid(8)}
                                  .key();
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
        settings.codexHome = "/home/ada/.codex-work";
        return settings;
    }

    AgentChatRouterTest() {
        for (const std::string& key : {codexChat, nativeKey, cursorKey})
            world.chats[key] = CodexWorkState{.thread = CodexThreadState{.id = ConversationRef::fromKey(key)},
                                              .workspace = "/srv/app"};
    }

    AgentChatRouter router(bool withCursor, bool withNative) {
        return AgentChatRouter(world.read(), world.submit(), withCursor ? world.cursorBackend() : nullptr,
                               withNative ? world.nativeSessions() : nullptr);
    }

    // The services a round of one observation and one delivery of each key reached, or the errors.
    std::vector<std::string> routeEach(const AgentChatRouter& chats) {
        std::vector<std::string> outcomes;
        for (const std::string& key : {codexChat, nativeKey, cursorKey}) {
            world.calls.clear();
            std::string observed = failureOf(io, chats.observe(ConversationRef::fromKey(key), configuration));
            std::string delivered =
                failureOf(io, chats.deliver(ConversationRef::fromKey(key), "Go on.", configuration));
            for (const std::string& call : world.calls)
                outcomes.push_back(call.substr(0, call.find(' ')));
            for (const std::string& failure : {observed, delivered}) {
                if (!failure.empty())
                    outcomes.push_back(failure);
            }
        }
        return outcomes;
    }
};

TEST_F(AgentChatRouterTest, sendsEachKeyToItsService) {
    EXPECT_THAT(routeEach(router(true, true)), ElementsAre("read", "submit", "native.observe", "submit",
                                                           "cursor.observe", "cursor.deliver"));
    EXPECT_THAT(routeEach(router(true, false)),
                ElementsAre("read", "submit", "read", "submit", "cursor.observe", "cursor.deliver"));
    EXPECT_THAT(routeEach(router(false, true)), ElementsAre("read", "submit", "native.observe", "submit",
                                                            "unavailable: Cursor runtime is unavailable",
                                                            "unavailable: Cursor runtime is unavailable"));
    for (const ContinuationConfiguration& passed : world.configurations) {
        if (passed != ContinuationConfiguration{}) {
            EXPECT_EQ(passed, configuration);
        }
    }
}

TEST_F(AgentChatRouterTest, passesTheServicesErrorsOn) {
    const AgentChatRouter chats = router(true, true);
    world.failures = {{codexChat, "Codex app-server is not running"},
                      {cursorKey, "Cursor session is not verified"}};
    EXPECT_EQ(failureOf(io, chats.observe(ConversationRef::fromKey(codexChat), configuration)),
              "Codex app-server is not running");
    EXPECT_EQ(failureOf(io, chats.deliver(ConversationRef::fromKey(cursorKey), "Go on.", configuration)),
              "Cursor session is not verified");
}

// A record may name its chat by a text that is no key; such a chat reaches no service.
TEST_F(AgentChatRouterTest, aChatNamedByNoKeyReachesNoService) {
    const AgentChatRouter chats = router(true, true);
    const std::string refused = "invalid: " + std::string(ConversationRef::unknownForm);
    for (const ConversationRef& thread : {ConversationRef::orCodexConversation("agent:claudecode:cli:1:2"),
                                          ConversationRef::orCodexConversation(""), ConversationRef()}) {
        EXPECT_EQ(failureOf(io, chats.observe(thread, configuration)), refused) << thread.key();
        EXPECT_EQ(failureOf(io, chats.deliver(thread, "Go on.", configuration)), refused) << thread.key();
    }
    EXPECT_THAT(world.calls, ::testing::IsEmpty());
}

struct StopScene {
    bool bound = false;
    bool unbound = false;
    std::optional<std::string> turn;
};

TEST(SourceStopCheck, asksTheTurnBoundCheckFirstAndNeverWithoutATurn) {
    asio::io_context io;
    struct Case {
        const char* name;
        StopScene scene;
        bool stopped;
        std::vector<std::string> asked;
    };
    const Case cases[] = {
        {"both checks and a turn", {true, true, "turn-9"}, true, {"bound turn-9"}},
        {"both checks and an empty turn", {true, true, ""}, false, {}},
        {"the bound check without a turn", {true, false, std::nullopt}, false, {}},
        {"only the unbound check, no turn", {false, true, std::nullopt}, true, {"unbound"}},
        {"neither check", {false, false, "turn-9"}, false, {}},
    };
    for (const Case& each : cases) {
        std::vector<std::string> asked;
        SourceStopCheck::Unbound unbound;
        SourceStopCheck::Bound bound;
        if (each.scene.unbound) {
            unbound = [&](WorkTarget, ContinuationConfiguration) -> asio::awaitable<bool> {
                asked.push_back("unbound");
                co_return true;
            };
        }
        if (each.scene.bound) {
            bound = [&](WorkTarget, std::string turn, ContinuationConfiguration) -> asio::awaitable<bool> {
                asked.push_back("bound " + turn);
                co_return true;
            };
        }
        const SourceStopCheck check(unbound, bound);
        EXPECT_EQ(run(io, check.stopped(WorkTarget{}, each.scene.turn, ContinuationConfiguration{})),
                  each.stopped)
            << each.name;
        EXPECT_EQ(asked, each.asked) << each.name;
    }

    const SourceStopCheck failing(
        nullptr, [](WorkTarget, std::string, ContinuationConfiguration) -> asio::awaitable<bool> {
            throw std::runtime_error("Stop state unreadable");
            co_return false;
        });
    EXPECT_EQ(failureOf(io, failing.stopped(WorkTarget{}, "turn-9", ContinuationConfiguration{})),
              "Stop state unreadable");
}

} // namespace
} // namespace corvane::testing::agentChatRouterTests
