// Managed Cursor runs with the fake agent tool as a real child: the launch and its command line,
// the refusals that keep a run id from starting twice, and the strict reading of run records.
#include "domain/core/DataFault.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/networking/cursor/CursorRunsHome.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::cursorManagedRunsTests {
namespace {

namespace fs = std::filesystem;
using testing::CursorRunsHome;
using testing::ScopedEnvironment;

// Written in upper case on purpose: the dispatch marker below spells the same id in lower case, so
// a match shows that ids compare by value and not by spelling.
const Uuid runID = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000000A");

// Uses lstat, so a symbolic link would show its own mode and not that of its target. The status
// starts zeroed: if the path is missing, the result is 0 and a comparison with 0700 or 0600 fails
// cleanly. The mask 07777 drops the file type and keeps the permission, set-id and sticky bits.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Hands the error back by value, so a test can compare the whole error or look at its kind and
// detail. An exception of another type passes through and fails the test by itself.
CodexQueueError launchFailure(const std::function<void()>& launch) {
    try {
        launch();
    } catch (const CodexQueueError& error) {
        return error;
    }
    // A launch that did not throw has already failed the test here; the returned error only
    // satisfies the return type.
    ADD_FAILURE() << "the launch succeeded";
    return CodexQueueError::timedOut();
}

// The marker must fill its line exactly: one trailing space or a carriage return before the
// newline is enough to lose it. Leading empty lines are skipped, but text on an earlier line, as
// in "Hello", ends the search.
TEST(CursorManagedRunDispatchID, ReadsTheMarkerOnTheFirstNonEmptyLineOnly) {
    const std::string marker = "[CORVANE-DISPATCH:a1b2c3d4-0000-4000-8000-00000000000a]";
    const std::vector<std::pair<std::string, bool>> cases = {
        {marker, true},
        {marker + "\nDo the work", true},
        {"\n\n" + marker + "\nDo the work", true},
        {"Hello\n" + marker, false},
        {marker + " \nDo the work", false},
        {marker + "\r\nDo the work", false},
        {"[CORVANE-DISPATCH:not-a-uuid]", false},
    };
    for (const auto& [message, found] : cases)
        EXPECT_EQ(CursorManagedRun::dispatchID(message), found ? std::optional(runID) : std::nullopt)
            << message;
}

// The test framework builds a new fixture for each test, so every test starts with an empty home
// and can use the same run id again.
class CursorManagedRunsTest : public ::testing::Test {
protected:
    fs::path folder() const { return home.runs().directory(runID); }

    CursorRunsHome home;
};

TEST_F(CursorManagedRunsTest, LaunchesTheAgentToolOnceWithItsRecordAndLogs) {
    // The message starts with a dash, so a tool could take it for options. The expected arguments
    // therefore have "--" right before it.
    home.launcher().launch(home.target(), "-rf everything", runID);
    const CursorManagedRun run = home.runs().record(runID);
    ASSERT_TRUE(run.process);
    // Nobody waits for the child here; it is reaped all the same once it ends.
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));

    // Read only after the child is gone, so the fake can no longer be adding to its log.
    const auto log = home.agentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["argv"], (nlohmann::json{"--resume", home.target().conversationID, "--workspace",
                                              home.workspace().string(), "--print", "--output-format",
                                              "stream-json", "--", "-rf everything"}));
    EXPECT_EQ(log[0]["workingDirectory"], home.workspace().string());
    EXPECT_EQ(log[0]["environment"]["CORVANE_CURSOR_RUN_ID"], runID.text());
    EXPECT_EQ(log[0]["stdinEmpty"], true);
    EXPECT_EQ(folder().filename(), runID.lowercaseText());
    EXPECT_EQ(modeOf(folder()), 0700u);
    for (const char* file : {"launch.json", "stdout.jsonl", "stderr.log"})
        EXPECT_EQ(modeOf(folder() / file), 0600u) << file;

    EXPECT_EQ(run.message, "-rf everything");
    EXPECT_EQ(run.preparedAt, home.clock().now());
    // The fake logs its own pid. Equality shows that the record names the tool itself and not a
    // shell or helper standing between.
    EXPECT_EQ(run.process->pid, log[0]["pid"].get<int>());

    // The first child has ended by now and the message differs, yet the id alone decides: an
    // existing record refuses the launch, and the fake's log still holds one start.
    const CodexQueueError again =
        launchFailure([&] { home.launcher().launch(home.target(), "again", runID); });
    EXPECT_EQ(again, CodexQueueError::rejected(
                         "A Cursor launch record already exists; reconcile instead of replaying"));
    EXPECT_EQ(home.agentLog().size(), 1u);
}

TEST_F(CursorManagedRunsTest, TheRunIdComesFromTheDispatchMarkerWhenNoneIsGiven) {
    // With no id given, the marker in the message supplies it. The last argument is the text the
    // tool receives, while the record keeps the full message, so the two can differ.
    home.launcher().launch(home.target(), "[CORVANE-DISPATCH:" + runID.text() + "]\nwork", std::nullopt,
                           "wire text");
    const CursorManagedRun run = home.runs().record(runID);
    EXPECT_EQ(run.message, "[CORVANE-DISPATCH:" + runID.text() + "]\nwork");
    ASSERT_TRUE(run.process);
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));
    const auto log = home.agentLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["argv"].back(), "wire text");
}

// A tool that ends as soon as it starts may be gone, reaped even, before the launch writes its
// record: the record still names the process it was, by the identity read at its start.
TEST_F(CursorManagedRunsTest, AToolThatEndsAtOnceIsRecordedAsTheProcessItWas) {
    // The fake is replaced by a program that exits at once and writes no agent log, so this test
    // can judge the launch by its record alone.
    fs::remove(home.folder() / "agent");
    fs::copy_file("/bin/true", home.folder() / "agent");
    // Real time, taken on both sides of the launch. The home's manual clock cannot be used,
    // because the start time of a process comes from the system.
    const double before = static_cast<double>(::time(nullptr));
    home.launcher().launch(home.target(), "work", runID);
    const double after = static_cast<double>(::time(nullptr));
    const CursorManagedRun run = home.runs().record(runID);
    ASSERT_TRUE(run.process);
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));
    // The boot time is known to the whole second.
    EXPECT_GE(static_cast<double>(run.process->startedSeconds), before - 1);
    EXPECT_LE(static_cast<double>(run.process->startedSeconds), after + 1);
    // Whether the lookup finds nothing or a later process that took over the pid, the result must
    // differ from the recorded identity. That is why this doesn't ask for an empty result.
    EXPECT_NE(lookupCursorProcess(run.process->pid), run.process) << "that process no longer runs";
}

// Each target breaks one thing: the owner, the surface, the absolute workspace path or the
// conversation id. All the launches share one run id, which works only because none leaves a
// folder behind; otherwise the next would be refused for an existing record and not as invalid.
TEST_F(CursorManagedRunsTest, RefusalsBeforeTheFolderWriteNothing) {
    AgentTargetIdentity otherOwner = home.target();
    otherOwner.owner += 1;
    AgentTargetIdentity desktop = home.target();
    desktop.surface = AgentExecutionSurface::desktop;
    AgentTargetIdentity relative = home.target();
    relative.workspace = "workspace";
    const CodexQueueError invalid =
        CodexQueueError::couldNotRun("Cursor CLI target or included-only authentication is invalid");
    for (const AgentTargetIdentity& target : {otherOwner, desktop, relative, home.target("not-a-uuid")})
        EXPECT_EQ(launchFailure([&] { home.launcher().launch(target, "work", runID); }), invalid);
    // Neither a run id nor a marker in the message, so there is no id to launch under.
    EXPECT_EQ(launchFailure([&] { home.launcher().launch(home.target(), "no marker"); }), invalid);
    {
        // Set only inside this block. With an otherwise valid target, the variable alone makes the
        // launch invalid.
        const ScopedEnvironment key("CURSOR_API_KEY", "secret");
        EXPECT_EQ(launchFailure([&] { home.launcher().launch(home.target(), "work", runID); }), invalid);
    }
    // Even the root that holds the run folders has not been made, so these checks come before the
    // first write.
    EXPECT_FALSE(fs::exists(home.runs().root()));
    EXPECT_TRUE(home.agentLog().empty());
}

TEST_F(CursorManagedRunsTest, RefusalsAfterTheFolderKeepTheRecordWithoutAProcess) {
    // One second before the manual clock's present, so the allowance has already run out when the
    // launch checks it.
    const Date deadline = home.clock().now().advanced(-1);
    EXPECT_EQ(
        launchFailure([&] { home.launcher().launch(home.target(), "work", runID, std::nullopt, deadline); }),
        CodexQueueError::couldNotRun("Cursor allowance expired before CLI launch"));
    // The record and both log files are there although no child started. A record without a
    // process is how such a run can be told from one that ran.
    EXPECT_EQ(home.runs().record(runID).process, std::nullopt);
    EXPECT_EQ(fs::file_size(folder() / "stdout.jsonl"), 0u);
    EXPECT_EQ(fs::file_size(folder() / "stderr.log"), 0u);

    AgentTargetIdentity missing = home.target();
    missing.executable = (home.folder() / "missing-agent").string();
    // A fresh id is needed, since the refused launch above already used up the first one by
    // leaving its record.
    const Uuid other = platform::randomUuid();
    const CodexQueueError failed = launchFailure([&] { home.launcher().launch(missing, "work", other); });
    EXPECT_EQ(failed.kind(), CodexQueueError::Kind::couldNotRun);
    // Only the start of the detail is compared; the rest is left open and printed if the check
    // fails.
    EXPECT_TRUE(failed.detail().starts_with("Cursor CLI did not launch: ")) << failed.detail();
    EXPECT_EQ(home.runs().record(other).process, std::nullopt);
    EXPECT_TRUE(home.agentLog().empty());
}

TEST_F(CursorManagedRunsTest, RecordsAreReadStrictlyAndFoldersWithoutARecordAreSkipped) {
    // A root that doesn't exist yet reads as no runs, not as an error.
    EXPECT_TRUE(home.runs().records().empty());
    const Date deadline = home.clock().now().advanced(-1);
    // Makes a folder with a valid record but no child, by launching with an expired deadline. The
    // returned error is of no interest here.
    const auto prepare = [&](const Uuid& id) {
        launchFailure([&] { home.launcher().launch(home.target(), "work", id, std::nullopt, deadline); });
    };
    prepare(runID);
    // A folder named in upper case is the same run.
    fs::rename(folder(), home.runs().root() / runID.text());
    // A crash between the folder and its record leaves a folder that nothing ever ran from.
    fs::create_directory(home.runs().directory(platform::randomUuid()));
    // The name is no run id, so the listing passes over it. Together with the empty folder above,
    // it leaves just one run to be found.
    fs::create_directory(home.runs().root() / "not-a-run");
    const auto runs = home.runs().records();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].runID, runID);

    // The record behind the link is valid. What is refused is the link in place of a run folder,
    // and it fails the whole listing instead of being skipped.
    const Uuid linked = platform::randomUuid();
    prepare(linked);
    const fs::path elsewhere = home.folder() / "elsewhere";
    fs::rename(home.runs().directory(linked), elsewhere);
    fs::create_directory_symlink(elsewhere, home.runs().directory(linked));
    EXPECT_THROW(home.runs().records(), DataFault);
    // Removes the link only. The folder it pointed to stays and takes the moved record in the next
    // step.
    fs::remove(home.runs().directory(linked));

    const Uuid linkedRecord = platform::randomUuid();
    prepare(linkedRecord);
    // The same idea one level down: a real run folder whose record file is a link to a valid copy.
    const fs::path record = home.runs().directory(linkedRecord) / "launch.json";
    fs::rename(record, elsewhere / "copy.json");
    fs::create_symlink(elsewhere / "copy.json", record);
    EXPECT_ANY_THROW(home.runs().records());
    // The link has to go first, or the stream below would write through it into the copy outside
    // the runs folder.
    fs::remove(record);
    // 131,073 bytes, one more than 128 KiB, in a plain file at the right place.
    std::ofstream(record) << std::string(128 * 1024 + 1, ' ');
    EXPECT_THROW(home.runs().records(), DataFault);
}

} // namespace
} // namespace corvane::cursorManagedRunsTests
