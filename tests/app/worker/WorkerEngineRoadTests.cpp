// A continuation engine built with the worker's bindings, end to end: a Codex desktop chat of the
// default Codex home stops at a usage limit, the cycle arms a resume, opens the chat in the
// (fake) desktop app, admits the account with routing and hands the message to the fake codex
// tool's "queue" command, then confirms it from the chat's next turn as the scripted profile shows
// it. With the blocking looks on a pool apart from the main loop, a delivery whose every look at
// the session is held leaves the main loop answering hooks through the hook server and the hook
// tool.
#include "engine/continuation/ContinuationEngine.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/hook/HookServer.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/support/BlockOn.hpp"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::workerEngineRoadTests {
namespace {

namespace fs = std::filesystem;
using testing::run;

const std::string chatID = "019a0000-0000-7000-8000-00000000000a";

class WorkerEngineRoadTest : public testing::WorkerFixture {
public:
    testing::FakeCodexDesktop desktop;
    const std::string home = desktop.codex.codexHome().string();
    const std::string tool = desktop.codex.executable().string();
    const std::string project = base + "/project";
    Date resetsAt = clock.now().advanced(3600);
    CodexThreadState chat{.id = ConversationRef::fromKey(chatID)};
    const AppPaths support{folder / "support"};
    std::shared_ptr<ContinuationEngine> engine;
    // Where the backend runs its blocking looks: the test's loop, unless a test sets a pool apart.
    asio::any_io_executor blocking = io.get_executor();

    WorkerEngineRoadTest() {
        // The fake codex tool is the app's packaged tool, with the companion its fingerprint needs.
        fs::remove(tool);
        fs::copy_file(testing::builtProgram("fake-codex"), tool);
        const fs::path companion =
            fs::path(tool).parent_path().parent_path() / "CodexCLI.app/Contents/MacOS/codex";
        testing::writeDesktopFile(companion, "#!/bin/sh\n");
        fs::permissions(companion, fs::perms::owner_all);
        fs::create_directories(project);
        desktop.workspace->onOpen = [](const testing::FakeWorkspace::OpenRequest&) {
            return platform::RunningApplication{.pid = testing::FakeCodexDesktop::codexPid,
                                                .bundle = std::nullopt};
        };
        chat.workspace = project;
        chat.phase = "failed";
        chat.latestTurn = "t-1";
        chat.messages = {CodexObservedMessage{"t-1", "Refactor the parser", clock.now().advanced(-900)}};
        chat.failureID = "failure-1";
        chat.failedAt = clock.now().advanced(-60);
        chat.resetsAt = resetsAt;
    }

    ContinuationConfiguration continuation() const {
        ContinuationConfiguration configured{.executable = tool, .codexHome = home};
        configured.enabled = true;
        return configured;
    }

    // The chat as the profile shows it now, to scans and reads alike.
    void show() {
        testing::ScriptedReader& profile = profiles.at(home);
        profile.scanned.threads = {chat};
        profile.chats[chatID] = chat;
    }

    // A cycle may run the queue command, a child it awaits.
    void tick() { testing::runToEnd(io, engine->tick()); }

    std::vector<ContinuationAction> actions() { return run(io, engine->snapshot()).actions; }

    // The account of the home, verified, the backend over the fake desktop app, the engine on an
    // interactive desktop, and the chat as it stopped.
    void startEngine() {
        AccountContext owner = desktopAccount(1, "acct-1", home);
        owner.executable = tool;
        owner.identityVerifiedAt = clock.now();
        startWorker({owner});
        // The backend sees the fake desktop app, not the fixture's plain desktop.
        CodexExecutionBackend::Services services = poolServices(profiles.factory(), routing);
        services.desktop = std::make_shared<CodexBackendDesktop>(desktop.services(), io.get_executor(),
                                                                 blocking, PlatformReach::mac());
        services.blocking = blocking;
        pool = std::make_shared<CodexExecutionBackend>(io.get_executor(), std::move(services));
        signIn();
        show();
        engine = continuationEngine(support, continuation());
        run(io, engine->setWorkInteractive(true));
    }

    // The profile's account as read now.
    void signIn() {
        WorkAllowance signedInAccount = fresh(clock.now());
        signedInAccount.accountPlan = "pro";
        profiles.at(home).account = signedInAccount;
    }

    std::vector<nlohmann::json> queueStarts() const {
        std::vector<nlohmann::json> starts;
        std::ifstream log(fs::path(tool).parent_path() / "codex-log.jsonl");
        for (std::string line; std::getline(log, line);)
            starts.push_back(nlohmann::json::parse(line).at("start"));
        return starts;
    }
};

TEST_F(WorkerEngineRoadTest, AnArmedResumeIsQueuedThroughCodexAndConfirmedFromTheChatsNextTurn) {
    startEngine();
    tick();
    const std::vector<ContinuationAction> armed = actions();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed.front().state, ContinuationState::pending);

    // Once the limit has reset, the account is admitted again with a fresh reading and the message
    // goes to the chat through "codex queue".
    clock.set(resetsAt.advanced(30));
    signIn();
    tick();
    const std::vector<ContinuationAction> queued = actions();
    ASSERT_EQ(queued.size(), 1u);
    ASSERT_EQ(queued.front().state, ContinuationState::queued) << queued.front().reason;
    const std::vector<nlohmann::json> starts = queueStarts();
    ASSERT_EQ(starts.size(), 1u);
    const std::vector<std::string> argv = starts[0].at("argv");
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[0], "queue");
    EXPECT_EQ(argv[1], "--thread=" + chatID);
    EXPECT_TRUE(argv[2].starts_with("--message=[CORVANE-DISPATCH:")) << argv[2];
    EXPECT_EQ(starts[0].at("codexHome"), home);
    ASSERT_TRUE(queued.front().deliveryMessage);
    EXPECT_EQ("--message=" + queued.front().deliveryMessage->str(), argv[2]);
    EXPECT_EQ(argv[3], "--resume");
    // The chat was opened in the desktop app first.
    EXPECT_EQ(desktop.workspace->opens.size(), 1u);

    // Codex starts a turn with exactly that message: the next cycle confirms it.
    clock.advance(5);
    chat.messages.push_back(
        CodexObservedMessage{"t-2", *queued.front().deliveryMessage, clock.now().advanced(-3)});
    chat.latestTurn = "t-2";
    chat.phase = "running";
    chat.failureID.reset();
    show();
    tick();
    const std::vector<ContinuationAction> resumed = actions();
    ASSERT_EQ(resumed.size(), 1u);
    EXPECT_EQ(resumed.front().state, ContinuationState::resumed) << resumed.front().reason;
    EXPECT_EQ(resumed.front().observedTurn, "t-2");
    EXPECT_EQ(queueStarts().size(), 1u);
}

TEST_F(WorkerEngineRoadTest, ACancelledCycleStopsTheQueueCommandAndReapsItAndTheSendIsUncertain) {
    startEngine();
    tick();
    ASSERT_EQ(actions().size(), 1u);
    clock.set(resetsAt.advanced(30));
    signIn();
    // A queue command that would run for 20 seconds, and shrugs off SIGTERM.
    std::ofstream(fs::path(tool).parent_path() / "codex-scenario.json")
        << R"({"queue":{"sleepMs":20000,"ignoreTerm":true}})";

    asio::cancellation_signal cancel;
    bool ended = false;
    asio::co_spawn(io, engine->tick(),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
    ASSERT_TRUE(testing::runUntil(io, [&] { return !queueStarts().empty(); }));
    const pid_t child = queueStarts().front().at("pid").get<pid_t>();
    cancel.emit(asio::cancellation_type::terminal);
    // SIGKILL ends it a second later; reaped, it is gone from the process table, zombies included.
    const fs::path process = "/proc/" + std::to_string(child);
    ASSERT_TRUE(testing::runUntil(io, [&] { return ended && !fs::exists(process); }));

    // Whether codex took the message before it was stopped is unknown: it is never sent again.
    const std::vector<ContinuationAction> after = actions();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.front().state, ContinuationState::uncertain) << after.front().reason;
    EXPECT_TRUE(after.front().submittedAt);
}

TEST_F(WorkerEngineRoadTest, AMessageTheCodexCliCannotBeGivenIsRefusedWhenItIsSentOrScheduled) {
    startWorker({});
    show();
    engine = continuationEngine(support, continuation());
    const std::string tooLong(CodexQueueClient::longestMessage + 1, 'a');
    const std::string sentence =
        "invalid: The message is too long for the Codex CLI, which takes at most 131061 bytes; shorten it";
    EXPECT_EQ(refusalOf(engine->command(
                  workerCommand::Send{.thread = ChatDesignation(chatID), .message = tooLong})),
              sentence);
    EXPECT_EQ(refusalOf(engine->command(workerCommand::Schedule{
                  .thread = ChatDesignation(chatID), .message = tooLong, .minutes = 5})),
              sentence);
    EXPECT_TRUE(actions().empty());
    // The longest message it takes is scheduled.
    const std::string longest(CodexQueueClient::longestMessage, 'a');
    run(io, engine->command(workerCommand::Schedule{
                .thread = ChatDesignation(chatID), .message = longest, .minutes = 5}));
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_EQ(actions().front().message, longest);
    EXPECT_TRUE(queueStarts().empty());
}

// Looks at the session that a slow session manager keeps unanswered: each waits until the test
// lets it go, noting whether it ran on the main loop and whether it waited until the hang limit.
class HeldLooks {
public:
    // The look's own part, on the look's thread.
    void hold(bool onMain) {
        std::unique_lock lock(mutex_);
        looksOnMain_ += onMain ? 1 : 0;
        const int mine = ++held_;
        changed_.notify_all();
        if (!changed_.wait_until(lock, corvane::testing::hangDeadline(),
                                 [&] { return released_ >= mine || ended_; }))
            ++heldToTheLimit_;
    }
    // Waits until a look not yet let go is held, or the delivery has ended (false).
    bool nextHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ > released_ || ended_; });
        return held_ > released_;
    }
    // Lets the oldest look still held answer.
    void releaseOne() {
        const std::lock_guard guard(mutex_);
        ++released_;
        changed_.notify_all();
    }
    // Lets every look answer, now and later.
    void end() {
        const std::lock_guard guard(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    int held() {
        const std::lock_guard guard(mutex_);
        return held_;
    }
    int looksOnMain() {
        const std::lock_guard guard(mutex_);
        return looksOnMain_;
    }
    int heldToTheLimit() {
        const std::lock_guard guard(mutex_);
        return heldToTheLimit_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int held_ = 0;
    int released_ = 0;
    int looksOnMain_ = 0;
    int heldToTheLimit_ = 0;
    bool ended_ = false;
};

// The backend's blocking looks on a pool thread of their own, and a hook server beside the loop
// the test runs as the main thread: as in the application, the server reads and acknowledges on
// its own threads, and a Claude Code request's decision is had on the main thread.
class WorkerEngineRoadApartTest : public WorkerEngineRoadTest {
public:
    WorkerEngineRoadApartTest()
        : hooks(hookThreads.get_executor(), user.paths().hookSocket(),
                [main = io.get_executor()](HookRequest, HookPeer) {
                    return runOn(main,
                                 []() -> asio::awaitable<HookDecision> { co_return HookDecision::allow; });
                }) {
        blocking = blockingThreads.get_executor();
        hooks.start();
    }
    // The engine and the backend hold the pool's executor: they go before the pool does.
    ~WorkerEngineRoadApartTest() override {
        looks.end();
        testing::blockOn(hookThreads.get_executor(), hooks.stopAndWait());
        engine.reset();
        pool.reset();
        testing::drain(io);
    }

    asio::thread_pool blockingThreads{1};
    asio::thread_pool hookThreads{2};
    // The user whose hook tool reaches the server.
    testing::CorvaneUser user{"{}"};
    HookServer hooks;
    HeldLooks looks;
};

// While the session manager keeps each of a delivery's looks at the session unanswered, a Claude
// Code prompt sent through the hook tool is answered by the main loop; only then is the look let
// go. A look on the main loop would hold it until the hang limit, and the prompt with it.
TEST_F(WorkerEngineRoadApartTest, ADeliveryWhoseSessionLooksAreHeldLeavesHooksAnswered) {
    startEngine();
    tick();
    ASSERT_EQ(actions().size(), 1u);
    clock.set(resetsAt.advanced(30));
    signIn();
    desktop.session->duringLook = [&] { looks.hold(io.get_executor().running_in_this_thread()); };

    std::vector<testing::ProgramRun> answers;
    std::thread prompts([&] {
        while (looks.nextHeld()) {
            answers.push_back(user.askForBash());
            looks.releaseOne();
        }
    });
    tick();
    looks.end();
    prompts.join();
    desktop.session->duringLook = nullptr;

    // The looks held were the delivery's: the message went to the chat through "codex queue".
    const std::vector<ContinuationAction> queued = actions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued.front().state, ContinuationState::queued) << queued.front().reason;
    EXPECT_EQ(queueStarts().size(), 1u);
    EXPECT_GT(looks.held(), 0);
    EXPECT_EQ(looks.looksOnMain(), 0) << "the session was asked on the main loop";
    EXPECT_EQ(looks.heldToTheLimit(), 0) << "a look was let go only by the hang limit";
    EXPECT_EQ(answers.size(), static_cast<std::size_t>(looks.held()));
    for (const testing::ProgramRun& answer : answers) {
        EXPECT_EQ(answer.status, 0) << answer.standardError;
        EXPECT_EQ(answer.standardOutput, testing::allowLine);
    }
}

} // namespace
} // namespace corvane::workerEngineRoadTests
