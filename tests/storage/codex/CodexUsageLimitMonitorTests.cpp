/*
 * Runs usage limit scans over a Codex home with two rollouts, one stopped by a usage limit and one
 * completed, and compares the hits. A test edits rollout files, their modification times or the
 * thread index between scans, and the fixture drives the asynchronous scan to its end on its own
 * io_context. One monitor serves all scans of a test, so what it remembers from an earlier scan is
 * under test too. Modification times are set after the file is written, since writing stamps the
 * real time while scans take theirs from `now`.
 */
#include "storage/codex/CodexUsageLimitMonitor.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace corvane::codexUsageLimitMonitorTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::event;

const text::TimeZone utc{"UTC"};
const Date now = Date::fromUnixSeconds(testing::failureUnixSeconds + 3600);
const Date failedAt = Date::fromUnixSeconds(testing::failureUnixSeconds);
// 1757084700 is 2025-09-05T15:05:00Z.
const Date resetsAt = Date::fromUnixSeconds(1757084700);
const std::string stopped = "0199a1b2-0000-7000-8000-000000000001";
const std::string completed = "0199a1b2-0000-7000-8000-000000000002";

class CodexUsageLimitMonitorTest : public ::testing::Test {
protected:
    // The index names the stopped thread alone, so a hit for another thread comes back without a
    // chat name.
    CodexUsageLimitMonitorTest() {
        stoppedRollout = home.install("desktop-usage-limit.jsonl", stopped);
        CodexHome::setModified(stoppedRollout, now.advanced(-600));
        completedRollout = home.install("desktop-completed.jsonl", completed);
        CodexHome::setModified(completedRollout, now.advanced(-300));
        home.writeIndex("{\"id\":\"" + stopped + "\",\"thread_name\":\"Export button\"}\n");
    }

    // co_spawn queues the coroutine and run() carries it out. restart() is needed from the second
    // scan on: a context that ran out of work stays stopped, so run() would return at once and
    // get() would wait forever. get() also rethrows what the scan threw.
    std::vector<CodexUsageLimitHit> scan(Date at = now) {
        auto result = asio::co_spawn(io, monitor.scan(at), asio::use_future);
        io.restart();
        io.run();
        return result.get();
    }

    // Gives the empty string when the scan succeeds, so comparing with an expected sentence then
    // fails.
    std::string failedScan() {
        try {
            scan();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    static CodexUsageLimitHit hit(std::string thread, Date failed,
                                  std::optional<std::string> chat = std::nullopt) {
        return {
            .thread = std::move(thread), .failedAt = failed, .resetsAt = resetsAt, .chat = std::move(chat)};
    }

    CodexHome home;
    asio::io_context io;
    // Built from `io` and `home`, so it must stay declared after both.
    CodexUsageLimitMonitor monitor{io.get_executor(), home.logs(), utc};
    fs::path stoppedRollout;
    fs::path completedRollout;
};

TEST_F(CodexUsageLimitMonitorTest, AnUnchangedRolloutIsNotReadAgain) {
    const std::vector<CodexUsageLimitHit> first{hit(stopped, failedAt, "Export button")};
    EXPECT_EQ(scan(), first);

    // Other bytes of the same size under the same modification time: a scan that read the file
    // would find no hit in them.
    const std::string before = testing::readText(stoppedRollout);
    // The three underscores pad the replacement to the 20 characters of the original.
    std::string other = testing::replacing(before, "usage_limit_exceeded", "server_overloaded___");
    ASSERT_EQ(other.size(), before.size());
    CodexHome::writeFile(stoppedRollout, other);
    CodexHome::setModified(stoppedRollout, now.advanced(-600));
    EXPECT_EQ(scan(), first);

    // A later modification time makes it read again.
    CodexHome::setModified(stoppedRollout, now.advanced(-599));
    EXPECT_TRUE(scan().empty());
}

TEST_F(CodexUsageLimitMonitorTest, ATurnThatSucceedsLaterDropsTheHit) {
    ASSERT_EQ(scan().size(), 1u);
    // The appended turn starts at 1757085000, which is 15:10:00Z, and completes two minutes later,
    // both after the failure.
    CodexHome::append(stoppedRollout,
                      event("2025-09-05T15:10:00Z",
                            {{"type", "task_started"}, {"turn_id", "t3"}, {"started_at", 1757085000}}) +
                          event("2025-09-05T15:12:00Z", {{"type", "task_complete"}, {"turn_id", "t3"}}));
    CodexHome::setModified(stoppedRollout, now.advanced(-60));
    EXPECT_TRUE(scan().empty());
}

TEST_F(CodexUsageLimitMonitorTest, OnlyRolloutsOfTheLastEightDaysCount) {
    ASSERT_EQ(scan().size(), 1u);
    // Eight days are 8 * 86400 = 691200 seconds. One second more is too old, while exactly eight
    // days still counts.
    CodexHome::setModified(stoppedRollout, now.advanced(-691201));
    EXPECT_TRUE(scan().empty());
    CodexHome::setModified(stoppedRollout, now.advanced(-691200));
    EXPECT_EQ(scan().size(), 1u);
}

TEST_F(CodexUsageLimitMonitorTest, ADeletedRolloutLeavesBothTables) {
    ASSERT_EQ(scan().size(), 1u);
    const std::string before = testing::readText(stoppedRollout);
    fs::remove(stoppedRollout);
    EXPECT_TRUE(scan().empty());

    // Its record is gone too: a new file at the same path, of the same size and time, is read.
    CodexHome::writeFile(stoppedRollout,
                         testing::replacing(before, "usage_limit_exceeded", "server_overloaded___"));
    // Had the old record survived, its size and time would match and the old hit would return.
    CodexHome::setModified(stoppedRollout, now.advanced(-600));
    EXPECT_TRUE(scan().empty());
}

TEST_F(CodexUsageLimitMonitorTest, ARolloutEndingMidLineFailsTheScanUntilItIsFinished) {
    const std::string other = "0199a1b2-0000-7000-8000-000000000003";
    std::string content =
        testing::replacing(testing::fixture("desktop-usage-limit.jsonl"), testing::fixtureThread, other);
    content = testing::replacing(content, "2025-09-05T14:00:00Z", "2025-09-05T13:59:00Z");
    // Cutting 40 bytes takes the end off the last line.
    const std::size_t cut = content.size() - 40;
    const fs::path writing = home.write(other, content.substr(0, cut));
    CodexHome::setModified(writing, now.advanced(-30));
    // One unfinished rollout fails the whole scan, although the stopped rollout is still readable.
    EXPECT_EQ(failedScan(), "Couldn't read " + writing.string() + ".");

    CodexHome::append(writing, content.substr(cut));
    CodexHome::setModified(writing, now.advanced(-20));
    // The copy's failure was moved from 14:00 to 13:59, hence the 60 seconds and its place in
    // front.
    const std::vector<CodexUsageLimitHit> hits{hit(other, failedAt.advanced(-60)),
                                               hit(stopped, failedAt, "Export button")};
    EXPECT_EQ(scan(), hits) << "earliest failure first, names from the index";
}

TEST_F(CodexUsageLimitMonitorTest, AMissingSessionsFolderFails) {
    fs::remove_all(home.root() / "sessions");
    EXPECT_EQ(failedScan(), "Couldn't read " + (home.root() / "sessions").string() + ".");
    // An existing but empty sessions folder is no failure, even without an index.
    fs::remove(home.root() / "session_index.jsonl");
    fs::create_directories(home.root() / "sessions");
    EXPECT_TRUE(scan().empty());
}

TEST_F(CodexUsageLimitMonitorTest, AnIndexThatCannotBeReadOnlyLeavesTheChatUnnamed) {
    fs::remove(home.root() / "session_index.jsonl");
    EXPECT_EQ(scan(), std::vector<CodexUsageLimitHit>{hit(stopped, failedAt)});
}

} // namespace
} // namespace corvane::codexUsageLimitMonitorTests
