#include "engine/sources/HookDecider.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using corvane::testing::blockOn;

HookRequest permissionRequest(PromptFamily family = PromptFamily::command) {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "session";
    payload.toolName = family == PromptFamily::question ? "AskUserQuestion" : "Bash";
    return HookRequest(Uuid::random(), Agent::claudeCode, payload, HookContext(), 118);
}

// The server's two calls for one request come in either order; a request withdrawn while its
// road is still outside the engine must never start a countdown there.
TEST(HookDecider, ARequestWithdrawnOnItsWayNeverReachesTheEngine) {
    asio::thread_pool pool(2);
    SystemClock clock;
    const auto engine = ApprovalEngine::create(
        pool.get_executor(), {.countdown = 60, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3}, clock);
    auto activity = blockOn(pool.get_executor(), engine->finished());
    std::atomic<bool> asked{false};
    std::atomic<bool> answer{false};
    const auto decider = std::make_shared<HookDecider>(engine, nullptr, [&]() -> asio::awaitable<bool> {
        asked = true;
        asio::steady_timer pause(co_await asio::this_coro::executor);
        while (!answer) {
            pause.expires_after(1ms);
            co_await pause.async_wait(asio::use_awaitable);
        }
        co_return true;
    });

    const HookRequest request = permissionRequest();
    auto decision = std::async(std::launch::async, [&] { return decider->decide(request); });
    while (!asked)
        std::this_thread::sleep_for(1ms);
    decider->hungUp(request.id);
    answer = true;
    ASSERT_EQ(decision.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(decision.get(), HookDecision::noDecision);

    // The next entry is the question's: the withdrawn request left nothing to record.
    EXPECT_EQ(decider->decide(permissionRequest(PromptFamily::question)), HookDecision::noDecision);
    const auto entry = blockOn(pool.get_executor(), activity.next());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, ActivityEntry::Outcome(outcome::LeftForYou{"The agent asked you a question"}));
    EXPECT_TRUE(blockOn(pool.get_executor(), engine->snapshot()).prompts.empty());
    blockOn(pool.get_executor(), engine->stop());
}

} // namespace
} // namespace corvane
