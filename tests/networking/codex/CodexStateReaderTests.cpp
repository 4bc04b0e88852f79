// The Codex state reader over a temporary Codex home: which client answers account questions,
// and the session-history fallback with its cache, names and unreadable entries. The app-server
// is the fake codex (tests/fakes/codex.cpp), run as the daemon of the Codex home where the running
// desktop app is meant.
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/storage/codex/CodexHome.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/Patience.hpp"

#include <algorithm>
#include <boost/asio/thread_pool.hpp>
#include <cctype>
#include <csignal>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <random>

namespace corvane::codexStateReaderTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::CodexHome;

const json paidAccount = {{"account", {{"type", "chatgpt"}, {"planType", "plus"}, {"id", "acct-1"}}}};
const json freeAccount = {{"account", {{"type", "chatgpt"}, {"planType", "free"}, {"id", "acct-1"}}}};
const json rateLimits = {
    {"rateLimits",
     {{"primary", {{"usedPercent", 12}, {"resetsAt", 1757080800}, {"windowDurationMins", 300}}}}}};

const std::string threadA = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string threadB = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4b6c";
constexpr double eightDays = 691200;

std::string failureOf(const std::function<void()>& call) {
    return testing::sentenceOf(call);
}

class CodexStateReaderTest : public ::testing::Test {
protected:
    CodexStateReaderTest() { std::signal(SIGPIPE, SIG_IGN); }

    template <class T>
    T await(asio::awaitable<T> operation) {
        return testing::blockOn(pool.get_executor(), std::move(operation), 60s);
    }

    ContinuationScan scanned() { return *await(reader.scan()); }

    fs::path socketPath() const { return home.root() / "app-server-control" / "app-server-control.sock"; }

    // A rollout of the thread modified `age` seconds before now.
    fs::path rollout(const std::string& thread, double age,
                     const char* fixture = "desktop-completed.jsonl") const {
        const fs::path file = home.install(fixture, thread);
        CodexHome::setModified(file, clock.now().advanced(-age));
        return file;
    }

    std::vector<std::string> ids(const ContinuationScan& scan) const {
        std::vector<std::string> result;
        for (const CodexThreadState& thread : scan.threads)
            result.push_back(thread.id.key());
        return result;
    }

    asio::thread_pool pool{2};
    testing::OrphanCatcher orphans;
    CodexHome home;
    testing::TemporaryDirectory bin;
    testing::FakeCodex codex{bin.path()};
    testing::ManualClock clock{Date::fromUnixSeconds(1757080800 + 86400)};
    CodexStateReader reader{pool.get_executor(), codex.program().string(), home.root(), clock};
};

TEST_F(CodexStateReaderTest, AccountQuestionsGoToTheDesktopWhileItsSocketExists) {
    codex.scenario({{"methods",
                     {{"account/read", {{{"answer", {{"result", paidAccount}}}}}},
                      {"account/rateLimits/read", {{{"answer", {{"result", rateLimits}}}}}}}}});
    {
        testing::FakeCodexDaemon daemon(codex, home.root());
        EXPECT_EQ(await(reader.accountIdentity()).id, "acct-1");
        EXPECT_EQ(await(reader.allowance(clock.now())).windows.size(), 1u);
        // One connection to the daemon answered both, and no child was started for them.
        EXPECT_EQ(codex.connections(), 1u);
        EXPECT_EQ(codex.starts().size(), 1u) << "the daemon alone";
        EXPECT_EQ(testing::requestedMethods(codex),
                  (std::vector<std::string>{"initialize", "account/read", "account/read",
                                            "account/rateLimits/read"}));
    }
    fs::remove(socketPath());

    // Without the socket a private child answers each question and is gone afterwards.
    EXPECT_EQ(await(reader.accountIdentity()).id, "acct-1");
    EXPECT_EQ(await(reader.allowance(clock.now())).windows.size(), 1u);
    const std::vector<testing::FakeCodex::Start> starts = codex.starts();
    ASSERT_EQ(starts.size(), 3u);
    for (std::size_t index = 1; index < 3; ++index) {
        EXPECT_EQ(starts[index].arguments[1], "--stdio");
        EXPECT_FALSE(testing::processExists(starts[index].pid));
    }

    // So it is after a failure, which passes through unchanged.
    codex.scenario({{"methods", {{"account/read", {{{"answer", {{"result", freeAccount}}}}}}}}});
    EXPECT_EQ(failureOf([&] { await(reader.allowance(clock.now())); }),
              "A paid ChatGPT subscription could not be verified");
    ASSERT_EQ(codex.starts().size(), 4u);
    EXPECT_FALSE(testing::processExists(codex.starts()[3].pid));
    await(reader.close());
}

TEST_F(CodexStateReaderTest, ScanListsTheDesktopsConversationsWhileItAnswers) {
    const testing::FakeCodexDaemon daemon(codex, home.root());
    codex.scenario({{"requests", json::array({testing::answering("thread/list", json::object(),
                                                                 {json{{"data", json::array()}}})})}});
    const ContinuationScan scan = scanned();
    EXPECT_TRUE(scan.threads.empty());
    EXPECT_EQ(scan.connection, "Connected to Codex service");
    EXPECT_EQ(scan.issue, std::nullopt);
    await(reader.close());
}

TEST_F(CodexStateReaderTest, WithoutTheDesktopScanFallsBackToRecentSessionHistory) {
    fs::create_directories(home.root() / "sessions");
    ContinuationScan scan = scanned();
    EXPECT_TRUE(scan.threads.empty());
    EXPECT_EQ(scan.connection, "Compatibility mode: local session history");

    rollout(threadA, eightDays - 1);
    rollout(threadB, eightDays);
    // Not a rollout's name, or a compressed one: not looked at.
    CodexHome::writeFile(home.root() / "sessions" / "notes.jsonl", "{}\n");
    home.write(threadB, "x", CodexHome::Area::live, ".jsonl.zst");
    scan = scanned();
    EXPECT_EQ(ids(scan), std::vector<std::string>{threadA});
    EXPECT_TRUE(scan.threads[0].known);
    EXPECT_EQ(scan.threads[0].observationSource, "qualifiedHistory");
    EXPECT_EQ(scan.threads[0].phase, "completed");
}

// Only the daemon delivers on Linux: while none answers on the home's control socket, never
// started or gone, the history scan says how to start it, and so does a scan that finds no history
// either; a daemon that answers but cannot list leaves the scan as it is.
TEST_F(CodexStateReaderTest, AHistoryScanSaysWhenNoDaemonAnswers) {
    const std::optional<std::string> daemonIssue =
        builtForTheMac ? std::nullopt : std::optional<std::string>(codexDaemonNotRunning);
    const std::string nothingToScan = "Codex service and session history are unavailable";
    EXPECT_EQ(failureOf([&] { scanned(); }), daemonIssue.value_or(nothingToScan));
    {
        const testing::FakeCodexDaemon unlisting(codex, home.root());
        EXPECT_EQ(failureOf([&] { scanned(); }), nothingToScan);
    }
    fs::remove(socketPath());

    rollout(threadA, 60);
    const std::shared_ptr<const ContinuationScan> unanswered = await(reader.scan());
    EXPECT_EQ(unanswered->connection, "Compatibility mode: local session history");
    EXPECT_EQ(unanswered->issue, daemonIssue);
    EXPECT_EQ(ids(*unanswered), std::vector<std::string>{threadA});

    testing::FakeCodexDaemon daemon(codex, home.root());
    const ContinuationScan unlisted = scanned();
    EXPECT_EQ(unlisted.connection, "Compatibility mode: local session history");
    EXPECT_EQ(unlisted.issue, std::nullopt);
    EXPECT_EQ(ids(unlisted), ids(*unanswered));

    // A daemon that died leaves its link and its socket behind.
    daemon.stop();
    const std::shared_ptr<const ContinuationScan> gone = await(reader.scan());
    EXPECT_EQ(gone->issue, daemonIssue);
    EXPECT_EQ(await(reader.scan()), gone) << "an unchanged history is handed out again with its issue";
    await(reader.close());
}

// A daemon that answers for another Codex home is introduced to once: the scans and reads after
// it fall back to the history without another handshake, until a daemon makes its socket anew.
TEST_F(CodexStateReaderTest, ADaemonOfAnotherHomeIsNotAskedAgainUntilItsSocketIsMadeAnew) {
    rollout(threadA, 60);
    codex.scenario({{"codexHome", (bin.path() / "other-home").string()}});
    {
        const testing::FakeCodexDaemon foreign(codex, home.root());
        for (int pass = 0; pass < 3; ++pass) {
            const ContinuationScan scan = scanned();
            EXPECT_EQ(scan.connection, "Compatibility mode: local session history");
            EXPECT_EQ(ids(scan), std::vector<std::string>{threadA});
            EXPECT_EQ(await(reader.read(CodexConversationReference{threadA})).id.key(), threadA);
        }
        EXPECT_EQ(codex.connections(), 1u);
    }
    fs::remove(socketPath());

    codex.scenario({{"requests", json::array({testing::answering("thread/list", json::object(),
                                                                 {json{{"data", json::array()}}})})}});
    const testing::FakeCodexDaemon own(codex, home.root());
    EXPECT_EQ(scanned().connection, "Connected to Codex service");
    EXPECT_EQ(codex.connections(), 2u);
    await(reader.close());
}

TEST_F(CodexStateReaderTest, HistoryListsOnlyTheUsersConversationsSoNoOtherHoldsTheirWorkspace) {
    const std::string running = testing::fixture("desktop-running.jsonl");
    const auto origin = [&](const std::string& thread, const std::string& fields) {
        const fs::path file =
            home.write(thread, testing::replacing(testing::replacing(running, testing::fixtureThread, thread),
                                                  "\"originator\":\"codex_work_desktop\"", fields));
        CodexHome::setModified(file, clock.now().advanced(-60));
    };
    // Running conversations of the same folder: the tool's own are listed, the others are not.
    origin(threadA, R"("originator":"codex-tui","source":"vscode")");
    origin(threadB, R"("originator":"codex_exec","source":"exec")");
    origin("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4c7d", R"("originator":"codex_vscode","source":"vscode")");
    origin("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4d8e",
           R"("originator":"codex-tui","source":{"subagent":{"thread_spawn":{"parent_thread_id":")" +
               threadA + R"(","depth":1}}})");

    const ContinuationScan scan = scanned();
    std::vector<std::string> listed = ids(scan);
    std::ranges::sort(listed);
    EXPECT_EQ(listed, (std::vector<std::string>{threadA, threadB}));
    for (const CodexThreadState& thread : scan.threads) {
        EXPECT_TRUE(thread.known) << thread.id.key();
        EXPECT_EQ(thread.phase, "running") << thread.id.key();
    }
}

TEST_F(CodexStateReaderTest, HistoryIsReadAgainOnlyWhenSizeOrModificationTimeChange) {
    const fs::path file = rollout(threadA, 60);
    const Date modified = clock.now().advanced(-60);
    const auto finalResponse = [&] { return scanned().threads.at(0).finalResponse; };
    EXPECT_EQ(finalResponse(), "Renamed the module and its tests.");

    // The same size and time: the cached state stands, whatever the bytes say now.
    CodexHome::writeFile(file, testing::replacing(testing::readText(file), "Renamed", "Changed"));
    CodexHome::setModified(file, modified);
    EXPECT_EQ(finalResponse(), "Renamed the module and its tests.");
    // A reconnect forgets the cache.
    await(reader.reconnect());
    EXPECT_EQ(finalResponse(), "Changed the module and its tests.");

    // Another size with the same time: read again.
    CodexHome::writeFile(
        file, testing::replacing(testing::fixture("desktop-running.jsonl"), testing::fixtureThread, threadA));
    CodexHome::setModified(file, modified);
    EXPECT_EQ(scanned().threads.at(0).phase, "running");
}

// A folder whose time lies well before the scan keeps its listing for the next scan; whatever
// Codex does between two scans is still seen by the second: a rollout rewritten or appended to
// (its folder untouched), added, removed, or filed in a new day's folder.
TEST_F(CodexStateReaderTest, EveryChangeBetweenScansIsSeenWhileFolderListingsAreKept) {
    const fs::path sessions = home.root() / "sessions";
    int turns = 0;
    // Distinct times each turn, as the file system gives a folder that changed.
    const auto settle = [&] {
        ++turns;
        for (const fs::path& folder :
             {sessions, sessions / "2025", sessions / "2025/09", sessions / "2025/09/05"})
            CodexHome::setModified(folder, clock.now().advanced(-3600 - turns));
    };
    const auto phases = [&] {
        std::map<std::string, std::string> result;
        for (const CodexThreadState& thread : scanned().threads)
            result[thread.id.key()] = thread.phase.value_or("");
        return result;
    };
    const fs::path first = rollout(threadA, 60, "desktop-running.jsonl");
    settle();
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "running"}}));
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "running"}}));

    CodexHome::writeFile(first, testing::replacing(testing::fixture("desktop-completed.jsonl"),
                                                   testing::fixtureThread, threadA));
    CodexHome::setModified(first, clock.now().advanced(-30));
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "completed"}}));

    rollout(threadB, 60, "desktop-running.jsonl");
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "completed"}, {threadB, "running"}}));
    settle();
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "completed"}, {threadB, "running"}}));

    fs::remove(first);
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadB, "running"}}));

    settle();
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadB, "running"}}));
    const fs::path nextDay = sessions / "2025/09/06" / ("rollout-2025-09-06T09-00-00-" + threadA + ".jsonl");
    CodexHome::writeFile(nextDay, testing::replacing(testing::fixture("desktop-running.jsonl"),
                                                     testing::fixtureThread, threadA));
    CodexHome::setModified(nextDay, clock.now().advanced(-10));
    EXPECT_EQ(phases(), (std::map<std::string, std::string>{{threadA, "running"}, {threadB, "running"}}));
}

// Whatever Codex does between two scans, a reader that hands out its last scan while its watch
// sees nothing change lists what a reader that reads the whole history afresh lists: rollouts
// written, rewritten, renamed into other (new) day folders and deleted, the index renaming
// conversations, and days passing so that rollouts leave the eight days.
TEST_F(CodexStateReaderTest, AWatchedHistoryScanSeesWhatReadingEveryRolloutSees) {
    const fs::path sessions = home.root() / "sessions";
    std::mt19937 random(74);
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    const auto dayFolder = [&] { return sessions / "2025/09" / ("0" + std::to_string(1 + pick(6))); };
    std::vector<std::pair<fs::path, std::string>> rollouts; // file and thread
    const auto place = [&](const fs::path& file, const std::string& thread, const char* fixture) {
        CodexHome::writeFile(file,
                             testing::replacing(testing::fixture(fixture), testing::fixtureThread, thread));
        CodexHome::setModified(file, clock.now().advanced(-static_cast<double>(pick(8 * 24)) * 3600));
    };
    const auto sorted = [](ContinuationScan scan) {
        std::ranges::sort(scan.threads, {}, &CodexThreadState::id);
        return scan.threads;
    };
    const auto afresh = [&] {
        CodexStateReader fresh{pool.get_executor(), codex.program().string(), home.root(), clock};
        return sorted(*await(fresh.scan()));
    };
    fs::create_directories(sessions);
    for (int step = 0; step < 80; ++step) {
        std::string change;
        switch (rollouts.empty() ? 0 : pick(6)) {
        case 0: {
            const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-" + std::to_string(100000000000 + step);
            const fs::path file = dayFolder() / ("rollout-2025-09-05T13-00-00-" + thread + ".jsonl");
            place(file, thread, "desktop-running.jsonl");
            rollouts.emplace_back(file, thread);
            change = "new " + file.string();
            break;
        }
        case 1: {
            const auto& [file, thread] = rollouts[pick(rollouts.size())];
            place(file, thread, pick(2) == 0 ? "desktop-completed.jsonl" : "desktop-running.jsonl");
            change = "rewritten " + file.string();
            break;
        }
        case 2: {
            auto& [file, thread] = rollouts[pick(rollouts.size())];
            const fs::path moved = dayFolder() / file.filename();
            fs::create_directories(moved.parent_path());
            fs::rename(file, moved);
            change = "renamed " + file.string() + " to " + moved.string();
            file = moved;
            break;
        }
        case 3: {
            const std::size_t index = pick(rollouts.size());
            fs::remove(rollouts[index].first);
            change = "deleted " + rollouts[index].first.string();
            rollouts.erase(rollouts.begin() + static_cast<std::ptrdiff_t>(index));
            break;
        }
        case 4: {
            const std::string& thread = rollouts[pick(rollouts.size())].second;
            CodexHome::append(home.root() / "session_index.jsonl",
                              json({{"id", thread}, {"thread_name", "Chat " + std::to_string(step)}}).dump() +
                                  "\n");
            change = "renamed " + thread;
            break;
        }
        default:
            clock.advance(12 * 3600);
            change = "half a day later";
        }
        const std::vector<CodexThreadState> watched = sorted(scanned());
        ASSERT_EQ(watched, afresh()) << "step " << step << ": " << change;
        // And again with nothing changed.
        ASSERT_EQ(sorted(scanned()), watched) << "step " << step << ": " << change;
    }
}

TEST_F(CodexStateReaderTest, AnUnchangedHistoryIsHandedOutAgainAndAChangeIsNot) {
    const fs::path file = rollout(threadA, 60, "desktop-running.jsonl");
    // The first scans list the folders that the watch then watches.
    scanned();
    scanned();
    const std::shared_ptr<const ContinuationScan> kept = await(reader.scan());
    EXPECT_EQ(await(reader.scan()), kept);

    CodexHome::append(file, "\n");
    CodexHome::setModified(file, clock.now().advanced(-30));
    const std::shared_ptr<const ContinuationScan> changed = await(reader.scan());
    EXPECT_NE(changed, kept);
    EXPECT_EQ(await(reader.scan()), changed);
    // So is a rollout leaving the eight days.
    clock.advance(eightDays);
    EXPECT_TRUE(scanned().threads.empty());
}

// The reader follows a rollout's symbolic link, wherever it leads; what the link leads to is
// looked at again at every scan, since watching the link's folder does not see it change.
TEST_F(CodexStateReaderTest, ARolloutReachedThroughALinkIsSeenToChange) {
    const testing::TemporaryDirectory elsewhere;
    const fs::path target = elsewhere.path() / "kept.jsonl";
    const auto place = [&](const char* fixture, double age) {
        CodexHome::writeFile(target,
                             testing::replacing(testing::fixture(fixture), testing::fixtureThread, threadA));
        CodexHome::setModified(target, clock.now().advanced(-age));
    };
    place("desktop-running.jsonl", 60);
    const fs::path day = home.root() / "sessions/2025/09/05";
    fs::create_directories(day);
    fs::create_symlink(target, day / ("rollout-2025-09-05T13-00-00-" + threadA + ".jsonl"));
    const auto phase = [&] { return scanned().threads.at(0).phase; };
    EXPECT_EQ(phase(), "running");
    EXPECT_EQ(phase(), "running");
    EXPECT_EQ(phase(), "running");
    place("desktop-completed.jsonl", 30);
    EXPECT_EQ(phase(), "completed");
}

TEST_F(CodexStateReaderTest, HistoryNamesFollowTheSessionIndexAtEveryScan) {
    rollout(threadA, 60);
    const auto nameOf = [&] { return scanned().threads.at(0).name; };
    EXPECT_EQ(nameOf(), std::nullopt);
    home.writeIndex(json({{"id", threadA}, {"thread_name", "First"}}).dump() + "\n");
    EXPECT_EQ(nameOf(), "First");
    home.writeIndex(json({{"id", threadA}, {"thread_name", "First"}}).dump() + "\n" +
                    json({{"id", threadA}, {"thread_name", "Second"}}).dump() + "\n");
    EXPECT_EQ(nameOf(), "Second");
    home.writeIndex(json({{"id", threadB}, {"thread_name", "Other"}}).dump() + "\n");
    EXPECT_EQ(nameOf(), std::nullopt);
}

TEST_F(CodexStateReaderTest, UnreadableRolloutsAreListedAsUnknown) {
    const std::string upper = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
    const fs::path damaged = home.write(upper, "not json\n");
    CodexHome::setModified(damaged, clock.now());
    const fs::path unnamed = home.root() / "sessions" / "rollout-without-an-id.jsonl";
    CodexHome::writeFile(unnamed, "{}\n");
    CodexHome::setModified(unnamed, clock.now());

    ContinuationScan scan = scanned();
    std::sort(scan.threads.begin(), scan.threads.end(),
              [](const auto& a, const auto& b) { return a.id < b.id; });
    const std::string issue = "Session history is unreadable; waiting for native desktop status";
    EXPECT_EQ(scan.threads, (std::vector<CodexThreadState>{
                                {.id = ConversationRef::fromKey(upper), .known = false, .issue = issue},
                                {.id = ConversationRef::fromKey("unreadable:" + unnamed.string()),
                                 .known = false,
                                 .issue = issue}}));
}

TEST_F(CodexStateReaderTest, ReadFallsBackToTheConversationsRollout) {
    rollout(threadA, 60, "desktop-running.jsonl");
    const CodexThreadState state = await(reader.read(CodexConversationReference{threadA}));
    EXPECT_EQ(state.phase, "running");
    EXPECT_EQ(state.observationSource, "qualifiedHistory");
    EXPECT_EQ(await(reader.readWork(CodexConversationReference{threadA})).phase,
              CodexWorkState::Phase::running);

    home.install("desktop-completed.jsonl", threadB, CodexHome::Area::archived);
    EXPECT_EQ(failureOf([&] { await(reader.read(CodexConversationReference{threadB})); }),
              "This chat is archived in Codex. Unarchive it in Codex to resume.");
    EXPECT_EQ(failureOf([&] {
                  await(reader.read(CodexConversationReference{"0199a1b2-0000-7e5f-8a9b-0c1d2e3f4b6c"}));
              }),
              "Codex has no session log for 0199a1b2-0000-7e5f-8a9b-0c1d2e3f4b6c.");
}

TEST_F(CodexStateReaderTest, TheHistoryCacheHoldsWhatTheLastScanListed) {
    // A rollout whose name does not end in its conversation's id: only the cache leads a read to it.
    const fs::path file = home.root() / "sessions" / "2025" / "rollout-renamed.jsonl";
    const std::string content =
        testing::replacing(testing::fixture("desktop-completed.jsonl"), testing::fixtureThread, threadA);
    const Date modified = clock.now().advanced(-60);
    const auto place = [&](const std::string& bytes) {
        CodexHome::writeFile(file, bytes);
        CodexHome::setModified(file, modified);
    };
    const std::string noSession = "Codex has no session log for " + threadA + ".";
    place(content);
    EXPECT_EQ(failureOf([&] { await(reader.read(CodexConversationReference{threadA})); }), noSession);
    EXPECT_EQ(ids(scanned()), std::vector<std::string>{threadA});
    EXPECT_EQ(await(reader.read(CodexConversationReference{threadA})).finalResponse,
              "Renamed the module and its tests.");

    // Gone from the history, gone from the cache.
    fs::remove(file);
    EXPECT_TRUE(scanned().threads.empty());
    EXPECT_EQ(failureOf([&] { await(reader.read(CodexConversationReference{threadA})); }), noSession);

    // Back with other bytes of the same size and time: read, not taken from a stale entry.
    place(testing::replacing(content, "Renamed", "Changed"));
    EXPECT_EQ(scanned().threads.at(0).finalResponse, "Changed the module and its tests.");
    EXPECT_EQ(await(reader.read(CodexConversationReference{threadA})).finalResponse,
              "Changed the module and its tests.");
}

TEST_F(CodexStateReaderTest, StopQuestionsGoToTheDesktopWhileItsSocketExistsAndElseToTheRollout) {
    const std::string turn = "0199a1b3-0000-7000-8000-000000000001";
    const std::string workspace = "/Users/sam/src/atlas";
    const std::string turnID = "\"turn_id\":\"" + turn + "\"";
    home.write(threadA, testing::replacing(testing::replacing(testing::fixture("desktop-completed.jsonl"),
                                                              testing::fixtureThread, threadA),
                                           turnID, turnID + ",\"root_turn_id\":\"" + turn + "\""));
    EXPECT_TRUE(await(reader.sourceStopped(CodexConversationReference{threadA}, turn, workspace)));
    EXPECT_TRUE(codex.starts().empty());

    // The desktop's answer stands, even where the rollout would say otherwise.
    const testing::FakeCodexDaemon daemon(codex, home.root());
    codex.scenario(
        {{"requests", json::array({testing::answering(
                          "thread/read", json::object(),
                          {json{{"thread", {{"id", threadA}, {"status", {{"type", "active"}}}}}}})})}});
    EXPECT_FALSE(await(reader.sourceStopped(CodexConversationReference{threadA}, turn, workspace)));
    EXPECT_EQ(testing::requestedMethods(codex), (std::vector<std::string>{"initialize", "thread/read"}));
    await(reader.close());
}

// A conversation that the daemon holds loaded is joined with no unload delay and left again, so
// that the daemon unloads it there and then; one that it does not hold is not joined, which would
// load it, and without a daemon nothing is asked.
TEST_F(CodexStateReaderTest, UnloadJoinsAndLeavesOnlyAConversationTheDaemonHolds) {
    std::string upperA = threadA;
    std::ranges::transform(upperA, upperA.begin(), [](unsigned char c) { return std::toupper(c); });
    EXPECT_FALSE(await(reader.unload(CodexConversationReference{threadA})));
    EXPECT_TRUE(codex.starts().empty());

    const testing::FakeCodexDaemon daemon(codex, home.root());
    // Loaded at first, then no more.
    const json loaded = testing::answering("thread/loaded/list", json::object(),
                                           {json{{"data", {threadB, threadA}}, {"nextCursor", nullptr}},
                                            json{{"data", {threadB}}, {"nextCursor", nullptr}}});
    codex.scenario({{"requests", json::array({loaded,
                                              testing::answering("thread/resume", json::object(),
                                                                 {json{{"thread", {{"id", threadA}}}}}),
                                              testing::answering("thread/unsubscribe", json::object(),
                                                                 {json{{"status", "unsubscribed"}}})})}});
    EXPECT_TRUE(await(reader.unload(CodexConversationReference{upperA})));
    std::vector<json> requests;
    for (const json& line : codex.received()) {
        if (line.contains("id") && line["method"] != "initialize")
            requests.push_back({{"method", line["method"]}, {"params", line["params"]}});
    }
    EXPECT_EQ(json(requests), json::parse(R"([
        {"method":"thread/loaded/list","params":{}},
        {"method":"thread/resume","params":{"threadId":")" +
                                          threadA + R"(","excludeTurns":true,
            "config":{"thread_unload_delay_secs":0}}},
        {"method":"thread/unsubscribe","params":{"threadId":")" +
                                          threadA + R"("}}])"));

    EXPECT_FALSE(await(reader.unload(CodexConversationReference{threadA})));
    EXPECT_EQ(testing::requestedMethods(codex),
              (std::vector<std::string>{"initialize", "thread/loaded/list", "thread/resume",
                                        "thread/unsubscribe", "thread/loaded/list"}));
    await(reader.close());
}

TEST_F(CodexStateReaderTest, ReadWorkGivesThePhaseWhoseTextTheStateCarries) {
    const testing::FakeCodexDaemon daemon(codex, home.root());
    const auto conversation = [](json turns) {
        return json::array(
            {testing::answering(
                 "thread/read", json::object(),
                 {json{{"thread", {{"id", threadA}, {"originator", "Codex Desktop"}, {"cwd", "/w"}}}}}),
             testing::answering("thread/turns/list", json::object(), {json{{"data", std::move(turns)}}}),
             testing::answering("thread/items/list", json::object(), {json{{"data", json::array()}}})});
    };
    const struct {
        json turns;
        CodexWorkState::Phase phase;
    } cases[] = {
        {json::array(), CodexWorkState::Phase::idle},
        {json::array({{{"id", "t"}, {"status", "interrupted"}}}), CodexWorkState::Phase::interrupted},
        {json::array({{{"id", "t"}, {"status", "waiting"}}}), CodexWorkState::Phase::unknown},
    };
    for (const auto& c : cases) {
        codex.scenario({{"requests", conversation(c.turns)}});
        await(reader.reconnect());
        const CodexWorkState work = await(reader.readWork(CodexConversationReference{threadA}));
        EXPECT_EQ(work.phase, c.phase) << c.turns;
        EXPECT_EQ(work.workspace, "/w");
    }
    await(reader.close());
}

// A reader destroyed while the account-only child has yet to answer: the question ends with the
// connection, the child is reaped, and nothing of the reader's is left running.
TEST_F(CodexStateReaderTest, DestroyingTheReaderInTheMiddleOfAQuestionEndsItAndLeavesNoChildRunning) {
    codex.scenario({{"methods", {{"account/read", {{{"silent", true}}}}}}});
    auto asking =
        std::make_unique<CodexStateReader>(pool.get_executor(), codex.program().string(), home.root(), clock);
    std::future<CodexAccountIdentity> pending =
        testing::launch(pool.get_executor(), asking->accountIdentity());
    ASSERT_TRUE(testing::eventually([&] {
        const std::vector<std::string> methods = testing::requestedMethods(codex);
        return std::ranges::find(methods, "account/read") != methods.end();
    }));
    asking.reset();

    ASSERT_EQ(pending.wait_for(testing::hangLimit()), std::future_status::ready);
    EXPECT_EQ(failureOf([&] { pending.get(); }), "Codex connection closed");
    ASSERT_EQ(codex.starts().size(), 1u);
    const pid_t child = codex.starts()[0].pid;
    EXPECT_TRUE(testing::eventually([&] { return !testing::processExists(child); })) << "the child is reaped";
    EXPECT_TRUE(orphans.leftBehind().empty());
}

} // namespace
} // namespace corvane::codexStateReaderTests
