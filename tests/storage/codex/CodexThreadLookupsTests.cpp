/*
 * Answers questions about a thread from its rollout: when its usage limit resets, whether a turn
 * has started since a given moment, and what state it is in. Each test writes a session record
 * followed by events into a home and asks that home's logs() by thread id. The reset and turn
 * lookups search the whole file for the newest record they can use, passing over those that lack
 * the needed values. The thread state looks at the tail alone. All three throw for an archived
 * thread.
 */
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>

namespace corvane::codexThreadLookupsTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::event;
using testing::record;
using testing::sessionMeta;
using testing::tokenCount;
using testing::window;

const std::string thread = testing::fixtureThread;
// These are 17:00 and 19:00 UTC on 2025-09-05, far enough apart to tell which window supplied a
// result.
constexpr double r1 = 1757091600;
constexpr double r2 = 1757098800;

// A null window is left out rather than written as null. Any other value is written as it is, so a
// case can put a number or a string where a window object belongs.
Json limits(Json primary, Json secondary = nullptr) {
    Json rateLimits = {{"limit_id", "codex"}};
    if (!primary.is_null())
        rateLimits["primary"] = std::move(primary);
    if (!secondary.is_null())
        rateLimits["secondary"] = std::move(secondary);
    return rateLimits;
}

TEST(CodexThreadLookups, TheResetTimeComesFromTheNewestSnapshotWithAWindow) {
    // Placed before a newer snapshot, this one shows how the newer one is treated: a result of r1
    // means it was passed over, no result means it decided.
    const std::string olderExhausted = tokenCount("2025-09-05T13:00:00Z", limits(window(100, r1)));
    struct Case {
        const char* name;
        std::string snapshots;
        std::optional<Date> expected;
    };
    // When both windows are exhausted, the later reset, r2, counts. A newest snapshot at 99.9
    // percent is not exhausted and still ends the search, so the older one cannot supply r1. A
    // snapshot with no rate limits, or with 3 and "x" as windows, does not end it.
    const Case cases[] = {
        {"both exhausted", tokenCount("2025-09-05T13:10:00Z", limits(window(100, r1), window(100, r2))),
         Date::fromUnixSeconds(r2)},
        {"newest not exhausted",
         olderExhausted + tokenCount("2025-09-05T13:10:00Z", limits(window(99.9, r1), window(50, r2))),
         std::nullopt},
        {"newest without rate limits",
         olderExhausted + event("2025-09-05T13:10:00Z", {{"type", "token_count"}, {"info", nullptr}}),
         Date::fromUnixSeconds(r1)},
        {"newest without windows",
         olderExhausted + tokenCount("2025-09-05T13:10:00Z", limits(Json(3), Json("x"))),
         Date::fromUnixSeconds(r1)},
        {"no snapshot", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const CodexHome home;
        home.write(thread, sessionMeta(thread, "Codex Desktop") + c.snapshots);
        EXPECT_EQ(home.logs().usageLimitResetsAt(thread), c.expected) << c.name;
    }
}

TEST(CodexThreadLookups, ATurnStartedAtOrAfterTheMomentCounts) {
    // This is 13:55:00 UTC.
    const Date since = Date::fromUnixSeconds(1757080500);
    // The record's timestamp is the same for all starts, so the outcomes can differ only through
    // the payload's started_at. The record type is a parameter because the lookup must not depend
    // on it.
    const auto started = [](std::string_view type, Json payload) {
        payload["type"] = "task_started";
        return record("2025-09-05T13:55:00Z", type, std::move(payload));
    };
    struct Case {
        const char* name;
        std::string starts;
        bool expected;
    };
    // The moment itself counts: 1757080500 passes and 1757080499 does not. A start without
    // started_at is passed over in favour of the one before it. Once a timed start is found the
    // search ends, so a last start at 1757080000 gives false although the earlier one at
    // 1757080600 would pass.
    const Case cases[] = {
        {"exactly then", started("event_msg", {{"started_at", 1757080500}}), true},
        {"a second earlier", started("event_msg", {{"started_at", 1757080499}}), false},
        {"newest without a start time",
         started("event_msg", {{"started_at", 1757080600}}) + started("event_msg", {{"turn_id", "t"}}), true},
        {"only the newest timed start counts",
         started("event_msg", {{"started_at", 1757080600}}) +
             started("event_msg", {{"started_at", 1757080000}}),
         false},
        {"the payload's type alone decides", started("response_item", {{"started_at", 1757080501}}), true},
        {"no start", "", false},
    };
    for (const Case& c : cases) {
        const CodexHome home;
        // The closing line mentions task_started but is not JSON, so the lookup has to skip it and
        // keep looking further back.
        home.write(thread, sessionMeta(thread, "Codex Desktop") + c.starts + "not json \"task_started\"\n");
        EXPECT_EQ(home.logs().startedTurn(thread, since), c.expected) << c.name;
    }
}

TEST(CodexThreadLookups, TheLookupsReadTheWholeLiveRollout) {
    const CodexHome home;
    // A snapshot followed by more than 4 MiB of other records is still found.
    std::string content =
        sessionMeta(thread, "Codex Desktop") + tokenCount("2025-09-05T13:10:00Z", limits(window(100, r1))) +
        event("2025-09-05T13:11:00Z", {{"type", "task_started"}, {"started_at", 1757077201}});
    const std::string filler =
        record("2025-09-05T13:12:00Z", "response_item",
               {{"type", "function_call_output"}, {"output", std::string(65'536, 'x')}});
    // At 5 MiB, the snapshot and the turn start lie well before the last 4 MiB, out of reach of
    // anything that reads just the tail.
    while (content.size() < 5 * 1024 * 1024)
        content += filler;
    home.write(thread, content);
    const CodexSessionLogs logs = home.logs();
    EXPECT_EQ(logs.usageLimitResetsAt(thread), Date::fromUnixSeconds(r1));
    EXPECT_TRUE(logs.startedTurn(thread, Date::fromUnixSeconds(1757077201)));
    // The thread state reads only the tail, which holds no turn.
    const CodexThreadState state = logs.threadState(thread);
    // A tail without a turn is no failure: the state still carries the thread's id and says that
    // nothing is known.
    EXPECT_EQ(state.id.key(), thread);
    EXPECT_FALSE(state.known);

    home.write("archived", sessionMeta("archived", "Codex Desktop"), CodexHome::Area::archived);
    const std::string archived = "This chat is archived in Codex. Unarchive it in Codex to resume.";
    // An archived thread must throw from all three lookups, so that it is not mistaken for an
    // unknown state, a missing reset time or a turn that has not started.
    EXPECT_EQ(testing::sentenceOf([&] { logs.threadState("archived"); }), archived);
    EXPECT_EQ(testing::sentenceOf([&] { logs.usageLimitResetsAt("archived"); }), archived);
    EXPECT_EQ(testing::sentenceOf([&] { logs.startedTurn("archived", Date{}); }), archived);
}

} // namespace
} // namespace corvane::codexThreadLookupsTests
