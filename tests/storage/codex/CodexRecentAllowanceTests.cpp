/*
 * Checks the quota summary that CodexSessionLogs::recentAllowance builds from rollout files on
 * disk. A case lists rollouts made with rateLimits and snapshot; the test writes them into a
 * CodexHome, sets their modification times, and lets allowanceOf turn the result or the exception
 * into one string to compare. Times are offsets from the fixed `now`, so the real clock plays no
 * part in what counts as recent. The age of the file and the age of the snapshot inside it are
 * separate conditions, and both must hold.
 */
#include "domain/text/NumberText.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>

namespace corvane::codexRecentAllowanceTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::sessionMeta;
using testing::tokenCount;

const Date now = Date::fromUnixSeconds(testing::failureUnixSeconds);
// The two resets lie 7200 s apart, so a window that was given the other one's reset shows the
// wrong label in allowanceOf.
constexpr double r1 = 1757091600;
constexpr double r2 = 1757098800;

// A quota snapshot of the desktop app: "codex" on a Plus plan with two windows, changed by
// `changes` (a key set to a value) and without the keys in `removed`.
Json rateLimits(const Json& changes = Json::object(), std::initializer_list<const char*> removed = {}) {
    // Only the primary window has window_minutes, so a summary shows "300.0 min" for it and no
    // minutes for the secondary one.
    Json limits = {{"limit_id", "codex"},
                   {"plan_type", "plus"},
                   {"primary", {{"used_percent", 20}, {"window_minutes", 300}, {"resets_at", r1}}},
                   {"secondary", {{"used_percent", 5.5}, {"resets_at", r2}}},
                   {"credits", nullptr}};
    // A call such as rateLimits({}, {"limit_id"}) passes a null Json, not an empty object, and
    // null means no changes. The merge replaces top-level keys whole: setting "secondary" to an
    // object with just resets_at also drops its used_percent.
    if (!changes.is_null())
        limits.update(changes);
    // Removal follows the merge, so a key that is both changed and removed ends up absent.
    for (const char* key : removed)
        limits.erase(key);
    return limits;
}

// A positive age lies in the past: 10 stamps the record 10 s before now, and -1 stamps it 1 s
// after now.
std::string snapshot(double age, const Json& limits) {
    return tokenCount(testing::timestamp(now.advanced(-age)), limits);
}

// Cases fill the fields by position, so their order matters: {snapshot, "codex_exec"} replaces the
// originator and keeps the 5 s file age.
struct Rollout {
    std::string snapshots;
    std::string originator = "Codex Desktop";
    double modifiedAgo = 5;
};

// "<age of observedAt> s: <window> <used> [<minutes> min], …" or the failure's sentence.
std::string allowanceOf(const CodexSessionLogs& logs) {
    // Success and failure both end as a string, so one table can expect either. The type of the
    // exception is not checked, just its text.
    try {
        const WorkAllowance allowance = logs.recentAllowance(now);
        EXPECT_TRUE(allowance.subscription);
        EXPECT_EQ(allowance.source, "Compatibility: captured local quota snapshots");
        EXPECT_EQ(allowance.accountID, std::nullopt);
        // observedAt is expected to be the oldest of the snapshots combined: with limits seen 40 s
        // and 10 s ago the summary begins "40.0 s:".
        std::string summary = text::shortestDecimal(now.secondsSince(allowance.observedAt)) + " s:";
        for (const WorkAllowanceWindow& window : allowance.windows) {
            // A reset that is neither r1 nor r2, or is absent, prints "r?", so it shows up as a
            // mismatch instead of going unnoticed.
            summary += " " + window.name + " " + text::shortestDecimal(window.usedPercent) +
                       (window.durationMinutes ? " " + text::shortestDecimal(*window.durationMinutes) + " min"
                                               : "") +
                       (window.resetsAt == Date::fromUnixSeconds(r1)   ? " r1"
                        : window.resetsAt == Date::fromUnixSeconds(r2) ? " r2"
                                                                       : " r?");
        }
        return summary;
    } catch (const std::exception& error) {
        return error.what();
    }
}

TEST(CodexRecentAllowance, TheNewestRecentDesktopSnapshotOfEachLimitIsVouchedFor) {
    const std::string none = "No subscription quota snapshot newer than 60 seconds";
    const std::string noPlan = "Latest quota snapshot has no verified subscription plan";
    const std::string limited = "Codex reports an active usage or spending limit";
    const std::string usual = "10.0 s: codex/primary 20.0 300.0 min r1 codex/secondary 5.5 r2";
    struct Case {
        const char* name;
        std::vector<Rollout> rollouts;
        std::string expected;
    };
    // The choice goes by the record's time first and by position only on a tie, which is why an
    // older free-plan line placed after a newer one changes nothing. Different limit ids don't
    // compete: their windows are listed together, ordered by id. A primary that is not an object
    // is passed over, while a window object without used_percent fails the whole read.
    const Case cases[] = {
        {"usual", {{snapshot(10, rateLimits())}}, usual},
        {"newer file wins",
         {{snapshot(30, rateLimits({{"primary", {{"used_percent", 30}, {"resets_at", r1}}}}))},
          {snapshot(10, rateLimits())}},
         usual},
        {"newer line wins",
         {{snapshot(10, rateLimits()) + snapshot(30, rateLimits({{"plan_type", "free"}}))}},
         usual},
        {"a tie keeps the later line",
         {{snapshot(10, rateLimits({{"plan_type", "free"}})) + snapshot(10, rateLimits())}},
         usual},
        {"60 s old and 1 s ahead are fresh",
         {{snapshot(60, rateLimits({{"limit_id", "a"}})) + snapshot(-1, rateLimits({{"limit_id", "b"}}))}},
         "60.0 s: a/primary 20.0 300.0 min r1 a/secondary 5.5 r2 b/primary 20.0 300.0 min r1 b/secondary 5.5 "
         "r2"},
        {"61 s old", {{snapshot(61, rateLimits())}}, none},
        {"2 s ahead", {{snapshot(-2, rateLimits())}}, none},
        {"file modified 2 min ago", {{snapshot(10, rateLimits()), "Codex Desktop", 120}}, none},
        {"command-line session", {{snapshot(10, rateLimits()), "codex_exec"}}, none},
        {"not a token count",
         {{testing::event(testing::timestamp(now.advanced(-10)),
                          {{"type", "other"}, {"rate_limits", rateLimits()}})}},
         none},
        {"no limit id", {{snapshot(10, rateLimits({}, {"limit_id"}))}}, none},
        {"plan in capitals", {{snapshot(10, rateLimits({{"plan_type", "PLUS"}}))}}, usual},
        {"free plan", {{snapshot(10, rateLimits({{"plan_type", "free"}}))}}, noPlan},
        {"no plan", {{snapshot(10, rateLimits({}, {"plan_type"}))}}, noPlan},
        {"individual limit null", {{snapshot(10, rateLimits({{"individual_limit", nullptr}}))}}, usual},
        {"individual limit",
         {{snapshot(10, rateLimits({{"individual_limit", {{"used_percent", 1}}}}))}},
         "An additional individual limit needs a qualified quota adapter"},
        {"limit reached", {{snapshot(10, rateLimits({{"rate_limit_reached_type", "primary"}}))}}, limited},
        {"spend control off", {{snapshot(10, rateLimits({{"spend_control_reached", false}}))}}, usual},
        {"spend control reached", {{snapshot(10, rateLimits({{"spend_control_reached", true}}))}}, limited},
        {"numeric primary",
         {{snapshot(10, rateLimits({{"primary", 20}}))}},
         "10.0 s: codex/secondary 5.5 r2"},
        {"no windows",
         {{snapshot(10, rateLimits({}, {"primary", "secondary"}))}},
         "Latest quota snapshot has no included-usage windows"},
        {"window without usage",
         {{snapshot(10, rateLimits({{"secondary", {{"resets_at", r2}}}}))}},
         "Unknown quota window shape"},
        {"two limits",
         {{snapshot(40, rateLimits({{"limit_id", "codex_other"}}, {"secondary"}))},
          {snapshot(10, rateLimits({}, {"primary"}))}},
         "40.0 s: codex/secondary 5.5 r2 codex_other/primary 20.0 300.0 min r1"},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps the rollouts of earlier cases out of the result.
        const CodexHome home;
        for (std::size_t n = 0; n < c.rollouts.size(); ++n) {
            const Rollout& rollout = c.rollouts[n];
            // Eleven zeros plus one digit fill the last group of the id, so this form holds for at
            // most ten rollouts in a case.
            const std::string thread = "0199a1b2-0000-7000-8000-00000000000" + std::to_string(n);
            const fs::path file =
                home.write(thread, sessionMeta(thread, rollout.originator) + rollout.snapshots);
            // This must follow the write, which stamps the file with the real time.
            CodexHome::setModified(file, now.advanced(-rollout.modifiedAgo));
        }
        EXPECT_EQ(allowanceOf(home.logs()), c.expected) << c.name;
    }
}

TEST(CodexRecentAllowance, UnreadableFoldersAndUnfinishedRolloutsFail) {
    const CodexHome home;
    // Nothing has been written yet, so the sessions folder is absent. That is reported as a
    // failure and not as an empty allowance.
    EXPECT_EQ(allowanceOf(home.logs()), "Couldn't read " + (home.root() / "sessions").string() + ".");

    // The file holds a complete, fresh snapshot, but its last line is cut off without a newline.
    // The unfinished line makes the whole read fail, and the good snapshot before it isn't used.
    const fs::path writing =
        home.write("a", sessionMeta("a", "Codex Desktop") + snapshot(10, rateLimits()) + "{\"ti");
    CodexHome::setModified(writing, now.advanced(-1));
    EXPECT_EQ(allowanceOf(home.logs()), "Couldn't read " + writing.string() + ".");

    // The same file, last modified long ago, is not opened at all.
    CodexHome::setModified(writing, now.advanced(-61));
    EXPECT_EQ(allowanceOf(home.logs()), "No subscription quota snapshot newer than 60 seconds");
}

} // namespace
} // namespace corvane::codexRecentAllowanceTests
