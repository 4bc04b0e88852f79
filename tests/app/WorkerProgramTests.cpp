// The built program with its worker command runtime, end to end: the worker's configuration and
// files after launch, a command this release refuses, a launch while another process holds the
// continuation lease, retried once the lease is free, and a launch over a lease path that holds
// something other than the user's lock file.
#include "domain/json/Codec.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "tests/app/CorvaneUser.hpp"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane::workerProgramTests {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::modeOf;
using testing::ProgramRun;

TEST(WorkerProgram, ReportsTheConfiguredWorkerAndRefusesWhatThisReleaseDoesNot) {
    CorvaneUser user("{}");
    // Taken before the launch, so that a refresh made by this process cannot be dated earlier,
    // whatever the start-up costs.
    const auto launched = std::chrono::system_clock::now();
    const auto application = user.startApplication("app");

    // The first refresh runs right after the start-up, and one follows every five seconds.
    nlohmann::json snapshot;
    double askedAt = 0;
    testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
            // Read after the answer has arrived, so the age computed below includes the time the
            // command took.
            askedAt =
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            EXPECT_EQ(status.status, 0) << status.standardError;
            // The last argument turns parse exceptions off: unreadable output gives a discarded
            // value, for which contains() is false, so it counts as not ready yet.
            snapshot = nlohmann::json::parse(status.standardOutput, nullptr, false);
            // A failed status ends the wait as well, since the expectation above has already
            // recorded it and polling on would just repeat the failure until the limit.
            return status.status != 0 || snapshot.contains("desktopPollTiming");
        },
        50ms);
    // at() throws for a missing key, so an incomplete snapshot fails the test here instead of
    // comparing against an empty value.
    const nlohmann::json& configuration = snapshot.at("configuration");
    // The test folder may be reached through a link, so the home is resolved first. The last part
    // is added as text because canonical() needs a path that exists.
    EXPECT_EQ(configuration.at("codexHome"),
              std::filesystem::canonical(user.folder / "home").string() + "/.codex");
    EXPECT_EQ(configuration.at("executable"), "");
    EXPECT_EQ(configuration.at("observeApprovals"), true);
    EXPECT_EQ(configuration.at("approvalsEnabled"), false);
    EXPECT_EQ(snapshot.at("codexDesktopPreparations"), nlohmann::json::array());
    EXPECT_EQ(snapshot.at("nativeQualificationHolds"), nlohmann::json::array());
    EXPECT_TRUE(snapshot.at("routing").is_object());
    ASSERT_TRUE(snapshot.contains("desktopPollTiming")) << snapshot.dump();
    // Dates count seconds since 2001-01-01.
    const double finishedAt = snapshot.at("desktopPollTiming").at("finishedAt").get<double>() + 978307200;
    // Both times are now in Unix seconds. From 1970 to 2001 there are 31 x 365 + 8 leap days =
    // 11323 days, and 11323 x 86400 gives the 978307200 added above.
    const double launchedAt = std::chrono::duration<double>(launched.time_since_epoch()).count();
    EXPECT_GE(finishedAt, launchedAt);
    // A refresh follows every five seconds; the margin holds on a busy machine.
    EXPECT_LT(askedAt - finishedAt, 5 + 15) << "the last refresh ended within one beat and a margin";

    // The journal and the lock must be readable and writable by their owner alone.
    EXPECT_EQ(modeOf(user.paths().continuationJournal()), 0600u);
    EXPECT_EQ(modeOf(user.paths().workerLock()), 0600u);

    // The thread is a well-formed reference, so the refusal is about scheduling itself and not
    // about a key that cannot be read.
    const ProgramRun schedule =
        user.run("corvane", "schedule",
                 {"--worker-schedule",
                  "agent:codex:cli:7c9e6679-7425-40de-944b-e07fc1f90ae7:0f8fad5b-d9cb-469f-a165-70867728950e",
                  "5", "hi"});
    EXPECT_EQ(schedule.status, 1);
    EXPECT_EQ(schedule.standardError, "Work distribution and Cursor auto-resume are not available in v1\n");
}

TEST(WorkerProgram, TheWorkerUsesTheCodexHomeThatCodexHomeNames) {
    CorvaneUser user("{}");
    const std::filesystem::path profile = user.folder / "codex-profile";
    // The folder has to exist before it is resolved with canonical() at the end of the test.
    std::filesystem::create_directories(profile);
    // Set before the launch, since a process gets its environment when it starts.
    user.extraVariables["CODEX_HOME"] = profile.string();
    const auto application = user.startApplication("app");

    // Starts as a null value, for which contains() is false, so failed attempts leave it untouched
    // and the polling goes on.
    nlohmann::json snapshot;
    testing::eventually(
        [&] {
            const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
            if (status.status == 0)
                snapshot = nlohmann::json::parse(status.standardOutput);
            return snapshot.contains("configuration");
        },
        50ms);
    ASSERT_TRUE(snapshot.contains("configuration")) << snapshot.dump();
    EXPECT_EQ(snapshot.at("configuration").at("codexHome"), std::filesystem::canonical(profile).string());
}

TEST(WorkerProgram, ALeaseHeldAtLaunchLeavesTheWorkerUnavailableUntilTheRetryTakesIt) {
    CorvaneUser user("{}");
    // The test makes the run folder itself, ahead of the program, because the lock file has to be
    // there and held before the launch.
    std::filesystem::create_directories(user.paths().run());
    ::chmod(user.paths().run().c_str(), 0700);
    // Close-on-exec matters here: a flock lock belongs to the open file description, so a copy of
    // the descriptor inherited by the launched program would keep the lock held after the test
    // closes its own.
    const int holder = ::open(user.paths().workerLock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(holder, 0);
    // Non-blocking, so that a lock which cannot be had fails the test at once instead of hanging
    // it.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const auto application = user.startApplication("app");

    // The worker waits five seconds for the lease, then gives up and says so; until then a status
    // finds the control server not yet listening, or waits for its answer. It never serves while
    // another holds the lease.
    const std::string unavailable = "Codex automation is unavailable; retry setup in the dashboard\n";
    // Kept outside the lambda, so that the checks after the wait see the last answer received.
    ProgramRun refused;
    EXPECT_TRUE(testing::eventually(
        [&] {
            refused = user.run("corvane", "status", {"--worker-status"});
            // Checked on each attempt, not just the last, so that even a brief spell of serving
            // under another's lease is caught.
            EXPECT_NE(refused.status, 0) << "the worker served while another held its lease";
            // A failure alone does not end the wait: before the control server listens the command
            // fails with other words, and this exact message shows that the worker has given up.
            return refused.standardError == unavailable;
        },
        100ms));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.standardError, unavailable);
    EXPECT_EQ(user.run("corvane-hook", "hook", {"--self-test"}).status, 0) << "hooks are still answered";

    ::close(holder);
    // Closing the one descriptor on the lock frees the lease. The application is not started
    // again, so a status that succeeds shows that the running program retried and took the lease
    // by itself.
    ProgramRun status;
    EXPECT_TRUE(testing::eventually(
        [&] {
            status = user.run("corvane", "status", {"--worker-status"});
            return status.status == 0;
        },
        100ms));
    EXPECT_EQ(status.status, 0) << status.standardError;
}

// What stands at the path, told apart as far as a test of it being left alone needs.
std::string entryAt(const std::filesystem::path& path) {
    struct stat status {};
    // lstat() describes a link itself; stat() would follow it and report on the target, or fail
    // when the target does not exist.
    if (::lstat(path.c_str(), &status) != 0)
        return "nothing";
    // A link is told apart by where it points, so a link replaced by one leading elsewhere counts
    // as a change. The other kinds are told apart by type and owner.
    if (S_ISLNK(status.st_mode))
        return "link to " + std::filesystem::read_symlink(path).string();
    const std::string owner = " of " + std::to_string(status.st_uid);
    if (S_ISDIR(status.st_mode))
        return "folder" + owner;
    if (S_ISFIFO(status.st_mode))
        return "fifo" + owner;
    // Whatever is not a link, a folder or a FIFO is reported as a file.
    return "file" + owner;
}

TEST(WorkerProgram, ALeasePathThatIsNoLockFileOfTheUserLeavesOnlyTheWorkerUnavailable) {
    // Each case puts something at the lock path before the launch that the program must neither
    // use as its lock nor replace.
    struct Case {
        const char* name;
        // Plants the entry; false when this machine cannot make it.
        std::function<bool(const std::filesystem::path& lock, const std::filesystem::path& elsewhere)> plant;
    };
    const Case cases[] = {
        {"a symbolic link",
         [](const auto& lock, const auto& elsewhere) {
             // The target does not exist, so opening the lock path for creation and following the
             // link would make a file in the other folder. The check for an empty folder at the
             // end looks for exactly that.
             std::filesystem::create_symlink(elsewhere / "lock", lock);
             return true;
         }},
        {"a folder",
         [](const auto& lock, const auto&) {
             std::filesystem::create_directory(lock);
             return true;
         }},
        {"a FIFO", [](const auto& lock, const auto&) { return ::mkfifo(lock.c_str(), 0600) == 0; }},
        {"a file of another user",
         [](const auto& lock, const auto&) {
             // Giving a file to another user needs privileges, so in an ordinary account chown()
             // fails and the case is skipped.
             std::ofstream(lock) << "";
             return ::chown(lock.c_str(), 65534, 65534) == 0;
         }},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.name);
        // A new user folder for each case, so that neither a planted entry nor a running program
        // carries over.
        CorvaneUser user("{}");
        std::filesystem::create_directories(user.paths().run());
        ::chmod(user.paths().run().c_str(), 0700);
        const std::filesystem::path elsewhere = user.folder / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        const std::filesystem::path lock = user.paths().workerLock();
        // A case that cannot be set up is reported and passed over without failing the test, and
        // before any program is started for it.
        if (!fault.plant(lock, elsewhere)) {
            std::cout << "[  SKIPPED ] " << fault.name << ": cannot be made here\n";
            continue;
        }
        // Recorded after planting and before the launch, so the comparison below covers all that
        // the program does from its start.
        const std::string planted = entryAt(lock);
        const auto application = user.startApplication("app");
        // The control server starts after the worker's set-up, so its answers follow that failure.
        testing::eventually([&] { return std::filesystem::exists(user.paths().controlSocket()); });

        const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
        EXPECT_EQ(status.status, 1);
        EXPECT_EQ(status.standardError, "Codex automation is unavailable; retry setup in the dashboard\n");
        // The hook path does not depend on the worker's lease, so it must go on answering while
        // the worker is unavailable.
        const ProgramRun selfTest = user.run("corvane-hook", "hook", {"--self-test"});
        EXPECT_EQ(selfTest.status, 0) << "hooks are still answered";
        EXPECT_EQ(entryAt(lock), planted);
        EXPECT_TRUE(std::filesystem::is_empty(elsewhere)) << "nothing is created where a link leads";

        // A worker that never started must not spoil the shutdown either: the program has to end
        // with status 0 within the limit.
        application->signal(SIGTERM);
        EXPECT_EQ(application->wait(testing::hangLimit()).status, 0);
    }
}

} // namespace
} // namespace corvane::workerProgramTests

namespace corvane::workerProgramTests {
namespace {

// Three thousand settled actions, one pending and one waiting for review, written as the worker
// would have journaled them.
void writeLongHistory(const CorvaneUser& user, const Uuid& pending, const Uuid& unresolved) {
    // Built in the same form the program reports for its Codex home, because each record carries
    // the home and the user id it belongs to.
    const std::string codexHome = std::filesystem::canonical(user.folder / "home").string() + "/.codex";
    std::filesystem::create_directories(user.paths().root());
    std::ofstream journal(user.paths().continuationJournal());
    const Date now = Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    // Writes one record as a single line of JSON. Callers pass either an action or a configuration
    // and leave the other out.
    const auto line = [&](std::optional<ContinuationAction> action,
                          std::optional<ContinuationConfiguration> configuration, Date date) {
        const ContinuationJournal::Record record{.owner = ::getuid(),
                                                 .codexHome = codexHome,
                                                 .action = std::move(action),
                                                 .configuration = std::move(configuration),
                                                 .date = date};
        journal << json::encodeText(record) << '\n';
    };
    line(std::nullopt, ContinuationConfiguration{.codexHome = codexHome}, now);
    // The remainder n % 50 spreads the actions over 50 threads, padded to twelve digits: n = 57
    // gives 7 and the ending "000000000007". Dates rise with n from a day ago, so n = 3000 lies
    // 83400 seconds back and is the newest of them.
    const auto made = [&](const Uuid& id, int n, ContinuationState state) {
        return ContinuationAction{
            .id = id,
            .thread = ConversationRef::fromKey("019a0000-0000-7000-8000-" +
                                               std::string(12 - std::to_string(n % 50).size(), '0') +
                                               std::to_string(n % 50)),
            .name = "A chat",
            .message = "Please go on with the next step of the plan.",
            .failureID = "failure-" + std::to_string(n),
            .due = now.advanced(-86400.0 + n),
            .date = now.advanced(-86400.0 + n),
            .state = state,
            .reason = "Cancelled by the owner"};
    };
    for (int n = 1; n <= 3000; ++n) {
        const ContinuationAction action = made(platform::randomUuid(), n, ContinuationState::cancelled);
        line(action, std::nullopt, action.date);
    }
    // Due a day ahead, so that it stays pending while the test runs, and dated 90000 seconds back,
    // older than the oldest settled action at 86399. Keeping just the newest records would
    // therefore lose it. Its thread ends in "abcd", apart from the 50 numbered ones.
    ContinuationAction waiting = made(pending, 0, ContinuationState::pending);
    waiting.thread = ConversationRef::fromKey("019a0000-0000-7000-8000-00000000abcd");
    waiting.failureID.reset();
    waiting.due = now.advanced(86400);
    waiting.date = now.advanced(-90000);
    line(waiting, std::nullopt, waiting.date);
    // Just as old, but submitted with an unknown result, so it too has to outlive the trimming of
    // settled history. It gets a thread of its own, so that it does not share one with the pending
    // action.
    ContinuationAction review = made(unresolved, 0, ContinuationState::uncertain);
    review.thread = ConversationRef::fromKey("019a0000-0000-7000-8000-00000000abce");
    review.submittedAt = review.date = now.advanced(-90000);
    line(review, std::nullopt, review.date);
}

TEST(WorkerProgram, ALongHistoryLeavesStatusAndCommandsReadableAndTruthful) {
    // Settings saved by this release hold the pause, so hooks are served while the journal loads.
    CorvaneUser user(R"({"automationPaused":false})");
    const Uuid pending = platform::randomUuid();
    const Uuid unresolved = platform::randomUuid();
    // The ids are chosen by the test and handed in, so that these two actions can be found again
    // among the thousands with random ids.
    writeLongHistory(user, pending, unresolved);
    // One record ends with one line feed, so counting them counts the records. The file is opened
    // anew on each call and so shows its current content.
    const auto journalLines = [&] {
        std::ifstream journal(user.paths().continuationJournal());
        return std::count(std::istreambuf_iterator<char>(journal), std::istreambuf_iterator<char>(), '\n');
    };
    const auto before = journalLines();
    const auto application = user.startApplication("app");

    const auto ids = [](const nlohmann::json& actions) {
        std::vector<std::string> found;
        for (const nlohmann::json& action : actions)
            found.push_back(action.at("id").get<std::string>());
        return found;
    };
    const ProgramRun status = user.run("corvane", "status", {"--worker-status"});
    ASSERT_EQ(status.status, 0) << status.standardError;
    const nlohmann::json snapshot = nlohmann::json::parse(status.standardOutput);
    const std::vector<std::string> shown = ids(snapshot.at("actions"));
    // Exactly one: neither dropped with the old history nor listed twice.
    EXPECT_EQ(std::ranges::count(shown, pending.text()), 1);
    EXPECT_EQ(std::ranges::count(shown, unresolved.text()), 1);
    EXPECT_GT(shown.size(), 100u) << "the newest history is shown";
    EXPECT_LT(journalLines(), before) << "the journal was compacted at start";
    // What is shown and what is counted as left out is all the journal still holds.
    std::set<std::string> journaled;
    std::ifstream journal(user.paths().continuationJournal());
    // Reads the journal as it stands after the status answer. The ids go into a set, so an action
    // with several records counts once.
    for (std::string line; std::getline(journal, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        if (record.contains("action"))
            journaled.insert(record.at("action").at("id").get<std::string>());
    }
    // The field may be missing when nothing was left out, so it defaults to zero. An action lost
    // without being counted would make the sum too small.
    EXPECT_EQ(shown.size() + snapshot.value("omittedActions", std::size_t{0}), journaled.size());

    const ProgramRun cursor = user.run("corvane", "cursor", {"--cursor-status"});
    EXPECT_EQ(cursor.status, 0) << cursor.standardError;
    EXPECT_TRUE(nlohmann::json::parse(cursor.standardOutput).is_object());

    const ProgramRun stop = user.run("corvane", "stop", {"--worker-stop"});
    ASSERT_EQ(stop.status, 0) << stop.standardError;
    // The answer to the stop already carries the new state, and the saved settings, which began
    // with the pause off, must agree with it.
    EXPECT_EQ(nlohmann::json::parse(stop.standardOutput).at("configuration").at("paused"), true);
    EXPECT_EQ(user.savedSettings().at("automationPaused"), true) << "the pause was saved";
}

} // namespace
} // namespace corvane::workerProgramTests
