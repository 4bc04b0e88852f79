#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/SchedulerEvent.hpp"
#include "domain/hook/HookRequest.hpp"
#include "engine/sources/HookDecider.hpp"
#include "engine/sources/HookPromptMapper.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/SystemClock.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ParkedWaits.hpp"
#include "tests/support/Patience.hpp"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <exception>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string_view>

namespace corvane::hookDeciderTests {
namespace {

using namespace std::chrono_literals;
using corvane::testing::blockOn;
using corvane::testing::hangLimit;

HookRequest permissionRequest(PromptFamily family = PromptFamily::command) {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "session";
    payload.toolName = family == PromptFamily::question ? "AskUserQuestion" : "Bash";
    return HookRequest(platform::randomUuid(), Agent::claudeCode, payload, HookContext(), 118);
}

// A Cursor request of the event, as the hook tool forwards it.
HookRequest cursorRequest(const char* event) {
    HookPayload payload;
    payload.hookEventName = event;
    payload.toolName = "Shell";
    return HookRequest(platform::randomUuid(), Agent::cursor, payload, HookContext(), 118,
                       CursorHookEvent(event));
}

// An approval engine on a pool of its own, with the system's clock and random ids.
struct ApprovalEngineOnPool {
    asio::thread_pool pool{2};
    platform::SystemClock clock;
    platform::RandomIdSource ids;
    std::shared_ptr<ApprovalEngine> engine = ApprovalEngine::create(
        pool.get_executor(), {.countdown = 60, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
        testing::borrowedFacilities(clock, ids));
};

// A request withdrawn (its decision cancelled) while its road is still outside the engine never
// starts a countdown there, even when the step it waits in ignores the cancellation; the server
// acknowledged it, so it is recorded all the same, as a prompt whose hook went as it arrived.
TEST(HookDecider, ARequestWithdrawnOnItsWayIsRecordedButNeverCountsDown) {
    ApprovalEngineOnPool running;
    asio::thread_pool& pool = running.pool;
    const std::shared_ptr<ApprovalEngine>& engine = running.engine;
    auto activity = blockOn(pool.get_executor(), engine->finished());
    std::promise<void> asked;
    std::atomic<bool> askedBefore{false};
    testing::ParkedWaits<int, bool> claudeSwitch;
    const auto decider = std::make_shared<HookDecider>(engine, nullptr, [&]() -> asio::awaitable<bool> {
        if (!askedBefore.exchange(true))
            asked.set_value();
        co_return co_await claudeSwitch.wait(0);
    });

    // The server's side: the decision on a strand, withdrawn on that strand.
    const auto strand = asio::make_strand(pool.get_executor());
    asio::cancellation_signal withdraw;
    std::promise<HookDecision> decision;
    asio::co_spawn(
        strand, decider->decide(permissionRequest()),
        asio::bind_cancellation_slot(withdraw.slot(), [&](std::exception_ptr error, HookDecision value) {
            decision.set_value(error ? HookDecision::allow : value);
        }));
    ASSERT_EQ(asked.get_future().wait_for(hangLimit()), std::future_status::ready);
    asio::post(strand, [&] { withdraw.emit(asio::cancellation_type::terminal); });
    claudeSwitch.releaseAll(true);
    auto decided = decision.get_future();
    ASSERT_EQ(decided.wait_for(hangLimit()), std::future_status::ready);
    EXPECT_EQ(decided.get(), HookDecision::noDecision);

    const auto entry = blockOn(pool.get_executor(), activity.next());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->summary, "Bash");
    EXPECT_EQ(entry->outcome, ActivityEntry::Outcome(outcome::AnsweredElsewhere{}));
    EXPECT_TRUE(blockOn(pool.get_executor(), engine->snapshot()).prompts.empty());
    blockOn(pool.get_executor(), engine->stop());
}

// A Claude Code request that the engine allowed (here at the user's word) is recorded once the hook
// server tells what became of the answer: approved where the hook confirmed it or said nothing of it, left to
// the user where the hook's deadline passed before the answer reached it, and as a hook that went away where
// the answer could not be sent.
TEST(HookDecider, AnAllowIsRecordedAsWhatBecameOfTheAnswer) {
    using Delivery = HookServer::Delivery;
    ApprovalEngineOnPool running;
    asio::thread_pool& pool = running.pool;
    const std::shared_ptr<ApprovalEngine>& engine = running.engine;
    auto activity = blockOn(pool.get_executor(), engine->finished());
    const auto decider =
        std::make_shared<HookDecider>(engine, nullptr, []() -> asio::awaitable<bool> { co_return true; });
    const struct {
        Delivery delivery;
        ActivityEntry::Outcome recorded;
    } cases[] = {
        {Delivery::delivered, outcome::ApprovedByYou{}},
        {Delivery::unconfirmed, outcome::ApprovedByYou{}},
        {Delivery::missed, outcome::LeftForYou{"The hook's deadline passed before the answer was delivered"}},
        {Delivery::unsent, outcome::AnsweredElsewhere{}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(outcomeLabel(each.recorded));
        const HookRequest request = permissionRequest();
        const PromptID id = HookPromptMapper::promptID(request.id);
        std::promise<HookDecision> decision;
        asio::co_spawn(pool, decider->decide(request),
                       [&](std::exception_ptr, HookDecision value) { decision.set_value(value); });
        ASSERT_TRUE(testing::eventually(
            [&] { return !blockOn(pool.get_executor(), engine->snapshot()).prompts.empty(); }));
        blockOn(pool.get_executor(), engine->send(schedulerEvent::ApproveNow{id}));
        auto allowed = decision.get_future();
        ASSERT_EQ(allowed.wait_for(hangLimit()), std::future_status::ready);
        EXPECT_EQ(allowed.get(), HookDecision::allow);
        // Not recorded until told.
        EXPECT_EQ(blockOn(pool.get_executor(), engine->snapshot()).prompts.size(), 1u);

        decider->answered(request.id, each.delivery);
        const auto entry = blockOn(pool.get_executor(), activity.next());
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->outcome, each.recorded);
        EXPECT_TRUE(blockOn(pool.get_executor(), engine->snapshot()).prompts.empty());
    }
    blockOn(pool.get_executor(), engine->stop());
}

// A request that the hook server could not handle is recorded while its agent's requests are
// answered and it asks for a permission, for Cursor as for Claude Code: one that found no place as
// left to the user, for there being too many; one read only after its hook had gone as answered
// elsewhere, since its agent asked the user; one of them not read whole with its own reason.
TEST(HookDecider, ARequestTheServerCouldNotHandleIsRecordedWithWhy) {
    ApprovalEngineOnPool running;
    asio::thread_pool& pool = running.pool;
    const std::shared_ptr<ApprovalEngine>& engine = running.engine;
    auto activity = blockOn(pool.get_executor(), engine->finished());
    bool cursorAnswered = true;
    const auto decider = std::make_shared<HookDecider>(
        engine, nullptr, []() -> asio::awaitable<bool> { co_return true; },
        [&]() -> asio::awaitable<bool> { co_return cursorAnswered; });
    const auto noPlace = &HookDecider::unserved;
    const auto hookGone = &HookDecider::abandoned;
    const ActivityEntry::Outcome tooMany = outcome::LeftForYou{"Too many prompts at once"};
    const ActivityEntry::Outcome elsewhere = outcome::AnsweredElsewhere{};
    HookRequest oversized = permissionRequest();
    oversized.inputBytes = 1500000;
    const struct {
        const char* name;
        void (HookDecider::*handOver)(HookRequest);
        HookRequest request;
        bool answered; // Cursor's requests are answered
        std::optional<ActivityEntry::Outcome> recorded;
    } cases[] = {
        {"no place, Claude Code", noPlace, permissionRequest(), true, tooMany},
        {"no place, Cursor", noPlace, cursorRequest("beforeShellExecution"), true, tooMany},
        {"no place, Cursor, not answered", noPlace, cursorRequest("beforeShellExecution"), false,
         std::nullopt},
        {"no place, Cursor, no permission asked", noPlace, cursorRequest("afterShellExecution"), true,
         std::nullopt},
        {"hook gone, Claude Code", hookGone, permissionRequest(), true, elsewhere},
        {"hook gone, Cursor", hookGone, cursorRequest("beforeShellExecution"), true, elsewhere},
        {"hook gone, Cursor, not answered", hookGone, cursorRequest("beforeShellExecution"), false,
         std::nullopt},
        {"hook gone, Cursor, no permission asked", hookGone, cursorRequest("stop"), true, std::nullopt},
        {"hook gone, over the input limit", hookGone, oversized, true,
         outcome::LeftForYou{"Too large for Corvane to read (over 1 MiB)"}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        cursorAnswered = each.answered;
        ((*decider).*each.handOver)(each.request);
        // A Claude Code request of another tool, handed over after it, shows whether this one was
        // recorded first.
        HookRequest marker = permissionRequest();
        marker.payload.toolName = "Marker";
        ((*decider).*each.handOver)(marker);
        auto entry = blockOn(pool.get_executor(), activity.next());
        ASSERT_TRUE(entry);
        if (each.recorded) {
            EXPECT_EQ(entry->agent, each.request.agent);
            EXPECT_EQ(entry->summary, HookPromptMapper::prompt(each.request).summary);
            EXPECT_EQ(entry->outcome, *each.recorded);
            entry = blockOn(pool.get_executor(), activity.next());
            ASSERT_TRUE(entry);
        }
        EXPECT_EQ(entry->summary, HookPromptMapper::prompt(marker).summary);
    }
    EXPECT_TRUE(blockOn(pool.get_executor(), engine->snapshot()).prompts.empty());
    blockOn(pool.get_executor(), engine->stop());
}

// A request whose input the hook could not read whole is never decided, on either agent's road:
// one over the input limit (its texts cut, or nothing of it) is recorded as left to the user for
// its size, one that is no JSON for that, one read whole only after its deadline for that, while
// its agent's requests are answered and unless what was read of it asks no permission. No
// countdown starts, and Cursor's decision is never asked.
TEST(HookDecider, ARequestNotReadWholeIsRecordedWithItsReasonAndNotDecided) {
    ApprovalEngineOnPool running;
    asio::thread_pool& pool = running.pool;
    const std::shared_ptr<ApprovalEngine>& engine = running.engine;
    auto activity = blockOn(pool.get_executor(), engine->finished());
    bool cursorAnswered = true;
    std::atomic<int> cursorDecisions{0};
    const auto decider = std::make_shared<HookDecider>(
        engine,
        [&](const HookRequest&, const HookPeer&) -> asio::awaitable<HookDecision> {
            ++cursorDecisions;
            co_return HookDecision::allow;
        },
        []() -> asio::awaitable<bool> { co_return true; },
        [&]() -> asio::awaitable<bool> { co_return cursorAnswered; });
    const auto oversized = [](HookRequest request) {
        request.inputBytes = 1500000;
        return request;
    };
    const auto unreadable = [](Agent agent) {
        HookRequest request(platform::randomUuid(), agent, HookPayload{}, HookContext(), 8);
        request.unreadable = "not JSON";
        return request;
    };
    HookRequest postToolUse = permissionRequest();
    postToolUse.payload.hookEventName = "PostToolUse";
    constexpr std::string_view tooLarge = "Too large for Corvane to read (over 1 MiB)";
    constexpr std::string_view tooLargeEncoded = "Too large for Corvane to read (over 1 MiB once encoded)";
    constexpr std::string_view notJSON = "Not readable by Corvane (not JSON)";
    HookRequest overFrame = permissionRequest();
    overFrame.inputBytes = 400000;
    HookRequest readLate = permissionRequest();
    readLate.readAfterDeadline = true;
    const struct {
        const char* name;
        HookRequest request;
        bool cursorAnswered;
        std::optional<std::string_view> recorded; // the reason, when recorded
    } cases[] = {
        {"Claude Code, its texts cut", oversized(permissionRequest()), true, tooLarge},
        {"Claude Code, nothing of it read",
         oversized(HookRequest(platform::randomUuid(), Agent::claudeCode, HookPayload{}, HookContext(), 118)),
         true, tooLarge},
        {"Claude Code, within the input limit but over the frame", overFrame, true, tooLargeEncoded},
        {"Claude Code, no JSON", unreadable(Agent::claudeCode), true, notJSON},
        {"Claude Code, read whole after its deadline", readLate, true, "The hook's deadline passed"},
        {"Claude Code, another event", oversized(postToolUse), true, std::nullopt},
        {"Cursor, its texts cut", oversized(cursorRequest("beforeShellExecution")), true, tooLarge},
        {"Cursor, nothing of it read",
         oversized(HookRequest(platform::randomUuid(), Agent::cursor, HookPayload{}, HookContext(), 8)), true,
         tooLarge},
        {"Cursor, no JSON", unreadable(Agent::cursor), true, notJSON},
        {"Cursor, an event that asks nothing", oversized(cursorRequest("afterShellExecution")), true,
         std::nullopt},
        {"Cursor, not answered", unreadable(Agent::cursor), false, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        cursorAnswered = each.cursorAnswered;
        EXPECT_EQ(blockOn(pool.get_executor(), decider->decide(each.request)), HookDecision::noDecision);
        // A Claude Code request recorded after it shows whether this one was recorded first.
        HookRequest marker = unreadable(Agent::claudeCode);
        marker.unreadable = "nested too deeply";
        EXPECT_EQ(blockOn(pool.get_executor(), decider->decide(marker)), HookDecision::noDecision);
        auto entry = blockOn(pool.get_executor(), activity.next());
        ASSERT_TRUE(entry);
        if (each.recorded) {
            EXPECT_EQ(entry->agent, each.request.agent);
            EXPECT_EQ(entry->outcome,
                      ActivityEntry::Outcome(outcome::LeftForYou{std::string(*each.recorded)}));
            entry = blockOn(pool.get_executor(), activity.next());
            ASSERT_TRUE(entry);
        }
        EXPECT_EQ(entry->outcome,
                  ActivityEntry::Outcome(outcome::LeftForYou{"Not readable by Corvane (nested too deeply)"}));
    }
    EXPECT_EQ(cursorDecisions, 0);
    EXPECT_TRUE(blockOn(pool.get_executor(), engine->snapshot()).prompts.empty());
    blockOn(pool.get_executor(), engine->stop());
}

} // namespace
} // namespace corvane::hookDeciderTests
