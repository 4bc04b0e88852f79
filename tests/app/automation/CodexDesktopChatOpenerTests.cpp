// The Codex desktop chat opener with the fake workspace and a temporary home holding the Codex app.
#include "app/automation/CodexDesktopChatOpener.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/support/Patience.hpp"

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::codexDesktopChatOpenerTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// The default workspace reply carries this same pid, so an open counts as done by the instance
// that was found. The restart row adds 1 to it to make the two differ.
constexpr pid_t codexPid = testing::FakeCodexDesktop::codexPid;
// Written in upper case on purpose: the URL expected below holds the same id in lower case, so the
// test also shows that the opener lower-cases it.
const std::string conversation = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";

// Puts the opener on top of the fakes and turns each asynchronous call into a plain string. A test
// adjusts the fakes, calls openThread or openProject, which run the loop until the call has ended,
// and then reads what the workspace recorded. Main and blocking work share one loop here, so these
// calls need no second thread.
class OpenerDesktop {
public:
    explicit OpenerDesktop(const std::string& version = testing::CodexDesktopHome::supportedVersion)
        : desktop(version) {
        // The reply is built at the time of the open, so a test can still change openedPid after
        // construction. The lambda holds this, which ties it to this very object: a copy would go
        // on answering from the first one.
        workspace->onOpen = [this](const testing::FakeWorkspace::OpenRequest&) {
            return platform::RunningApplication{.pid = openedPid, .bundle = codex.bundle()};
        };
    }

    // The failure's sentence, or "" when the call returned.
    std::string run(asio::awaitable<void> call) {
        // A run that used up its work leaves the context stopped. Without the restart, a second
        // call on the same desktop would run nothing and done.get() would wait forever.
        context.restart();
        auto done = asio::co_spawn(context, std::move(call), asio::use_future);
        context.run();
        try {
            done.get();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    std::string openThread() {
        return run(opener.openCodexDesktopThread(CodexConversationReference{conversation},
                                                 codex.codexHome().string(), codex.executable().string()));
    }

    // The calls that leave confirm empty are all rows that expect a refusal and no open.
    std::string openProject(const fs::path& folder, CodexDesktopChatOpener::Confirm confirm = {}) {
        return run(opener.openCodexDesktopProject(folder.string(), codex.codexHome().string(),
                                                  codex.executable().string(), std::move(confirm)));
    }

    testing::FakeCodexDesktop desktop;
    // This reference and the three after it point into desktop, which therefore has to be declared
    // before them.
    testing::CodexDesktopHome& codex = desktop.codex;
    std::shared_ptr<testing::FakeWorkspace>& workspace = desktop.workspace;
    std::shared_ptr<testing::SettableSession>& session = desktop.session;
    std::shared_ptr<testing::SettableIdle>& idle = desktop.idle;
    pid_t openedPid = codexPid;
    // The main executor and the blocking one, as one loop on the test's thread.
    asio::io_context context;
    // Needs both desktop and context at construction, so it is declared last; it is also destroyed
    // first, before what it was given.
    CodexDesktopChatOpener opener{desktop.services(), context.get_executor()};
};

TEST(CodexDesktopChatOpener, AConversationOpensInTheBackgroundOfTheSameInstance) {
    OpenerDesktop desktop;
    desktop.idle->seconds = 0.5; // typing in another app
    EXPECT_EQ(desktop.openThread(), "");
    ASSERT_EQ(desktop.workspace->opens.size(), 1u);
    const auto& opened = desktop.workspace->opens.front();
    // The whole list is compared, so a second URL would fail the test as well.
    EXPECT_EQ(opened.urls,
              std::vector<std::string>{"codex://threads/0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b?hostId=local"});
    EXPECT_EQ(opened.bundle, desktop.codex.bundle());
    EXPECT_EQ(opened.configuration, (platform::OpenConfiguration{.activates = false,
                                                                 .createsNewInstance = false,
                                                                 .addsToRecentItems = false,
                                                                 .promptsUser = false}));
}

// The first call answers no and the second yes, on one desktop. A declined confirmation is no
// failure: the call returns normally, giving "", and opens nothing.
TEST(CodexDesktopChatOpener, AProjectChatComesForwardOnlyOnTheActivatingBuildWhenConfirmed) {
    OpenerDesktop desktop;
    fs::create_directories(desktop.codex.home() / "project");
    int asked = 0;
    EXPECT_EQ(desktop.openProject(desktop.codex.home() / "project",
                                  [&]() -> asio::awaitable<bool> {
                                      // Capturing the counter by reference works because
                                      // openProject runs the loop to its end before it returns.
                                      ++asked;
                                      co_return false;
                                  }),
              "");
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(desktop.workspace->opens, ::testing::IsEmpty());

    EXPECT_EQ(desktop.openProject(desktop.codex.home() / "project",
                                  []() -> asio::awaitable<bool> { co_return true; }),
              "");
    // Counts both calls together: one open in all means that the declined one added none.
    ASSERT_EQ(desktop.workspace->opens.size(), 1u);
    EXPECT_TRUE(desktop.workspace->opens.front().configuration.activates);
    EXPECT_THAT(desktop.workspace->opens.front().urls.at(0), ::testing::StartsWith("codex://threads/new?"));
}

// Two rows do expect one open. A conversation on the older build succeeds, with "" as its
// sentence, and a changed pid can only be noticed once the open has replied.
TEST(CodexDesktopChatOpener, EachRefusalHasItsSentenceAndOpensNothing) {
    const std::string notReady(
        platformText("Unlock the original account and open the supported Codex Desktop app"));
    const std::string busy = "Waiting until you finish using Codex before opening the target chat";
    const struct {
        const char* name;
        std::string version;
        std::function<void(OpenerDesktop&)> arrange;
        std::function<std::string(OpenerDesktop&)> call;
        std::string failure;
        std::size_t opens;
    } cases[] = {
        {"Codex frontmost, input 2 s ago", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) {
             desktop.workspace->setRunning(
                 "com.openai.codex", {{.pid = codexPid, .bundle = desktop.codex.bundle(), .active = true}});
             // For a conversation, recent input matters together with Codex being active. The
             // project row below is refused on recent input alone, at 3 s and without Codex being
             // made active.
             desktop.idle->seconds = 2.0;
         },
         [](auto& desktop) { return desktop.openThread(); }, busy, 0},
        {"a project chat, input 3 s ago in another app", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.idle->seconds = 3.0; },
         [](auto& desktop) { return desktop.openProject(desktop.codex.home()); }, busy, 0},
        {"a project chat on the older build", "26.1103.60933", [](auto&) {},
         [](auto& desktop) { return desktop.openProject(desktop.codex.home()); }, notReady, 0},
        {"a conversation on the older build", "26.1103.60933", [](auto&) {},
         [](auto& desktop) { return desktop.openThread(); }, "", 1},
        {"two instances", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) {
             // Two pids with the same bundle leave no single instance to address, so the opener
             // refuses.
             desktop.workspace->setRunning("com.openai.codex",
                                           {{.pid = codexPid, .bundle = desktop.codex.bundle()},
                                            {.pid = 101, .bundle = desktop.codex.bundle()}});
         },
         [](auto& desktop) { return desktop.openThread(); }, notReady, 0},
        {"a locked desktop", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.session->interactive = false; },
         [](auto& desktop) { return desktop.openThread(); }, notReady, 0},
        {"a session manager that does not answer", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.session->unanswered = true; },
         [](auto& desktop) { return desktop.openThread(); }, std::string(CodexDesktop::sessionUnanswered), 0},
        {"a file for a project folder", testing::CodexDesktopHome::supportedVersion, [](auto&) {},
         [](auto& desktop) { return desktop.openProject(desktop.codex.executable()); },
         "Choose an existing project folder", 0},
        {"Codex restarted during the open", testing::CodexDesktopHome::supportedVersion,
         [](auto& desktop) { desktop.openedPid = codexPid + 1; },
         [](auto& desktop) { return desktop.openThread(); },
         "Codex Desktop changed while opening the chat; rechecking", 1},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // A new desktop for each row keeps running applications, idle time and recorded opens from
        // carrying over. The version goes in here because the fake is built with it; arrange
        // changes the rest.
        OpenerDesktop desktop(example.version);
        example.arrange(desktop);
        EXPECT_EQ(example.call(desktop), example.failure);
        EXPECT_EQ(desktop.workspace->opens.size(), example.opens);
    }
}

// The session is asked on the blocking executor: while the session manager keeps the opener's look
// unanswered, the main loop goes on serving (as it must to answer a hook), and the chat opens once
// the look has its answer.
TEST(CodexDesktopChatOpener, ASessionLookLeftUnansweredHoldsNotTheMainLoop) {
    OpenerDesktop desktop;
    asio::thread_pool blocking(1);
    // A second opener, because the one inside OpenerDesktop uses the main loop for blocking work
    // too and could not show the difference.
    const CodexDesktopChatOpener opener(desktop.desktop.services(), blocking.get_executor());
    // These three are atomic because the look runs on the pool's thread while the test's thread
    // reads or sets them.
    std::atomic<int> looksOnMain = 0;
    std::atomic<bool> looking = false;
    std::atomic<bool> answer = false;
    desktop.session->duringLook = [&] {
        // A look on the main loop is counted and let through. Waiting there would hold the very
        // thread that later sets answer.
        if (desktop.context.get_executor().running_in_this_thread()) {
            ++looksOnMain;
            return;
        }
        // Set before the wait, so the test knows that a look is being held.
        looking = true;
        corvane::testing::eventually([&] { return answer.load(); });
    };
    // A loop that ran out of work stops: it is restarted for the work the pool hands back.
    const auto runLoop = [&] {
        desktop.context.restart();
        desktop.context.run_for(std::chrono::milliseconds(5));
    };

    auto opened = asio::co_spawn(desktop.context,
                                 opener.openCodexDesktopThread(CodexConversationReference{conversation},
                                                               desktop.codex.codexHome().string(),
                                                               desktop.codex.executable().string()),
                                 asio::use_future);
    // A look on the main loop also ends this wait, so that mistake is reported by the next check
    // rather than as a timeout.
    ASSERT_TRUE(
        corvane::testing::eventually([&] { return looking.load() || looksOnMain > 0; }, [&] { runLoop(); }));
    EXPECT_EQ(looksOnMain, 0) << "the session was asked on the main loop";
    bool served = false;
    // Posted while the pool's thread is still held, so it can run only if the main loop is free.
    // Both the handler and the check run on the test's thread, so a plain bool is enough.
    asio::post(desktop.context, [&] { served = true; });
    EXPECT_TRUE(corvane::testing::eventually([&] { return served; }, [&] { runLoop(); }));
    EXPECT_TRUE(desktop.workspace->opens.empty()) << "opened before the session answered";
    // Frees the held look; later looks find the answer already set and pass straight through.
    answer = true;
    EXPECT_TRUE(corvane::testing::eventually(
        [&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        [&] { runLoop(); }));
    EXPECT_NO_THROW(opened.get());
    EXPECT_EQ(desktop.workspace->opens.size(), 1u);
    // Checked again to cover looks made after the first one was answered.
    EXPECT_EQ(looksOnMain, 0);
    // The hook refers to locals that are destroyed before desktop, so it is taken out first.
    desktop.session->duringLook = nullptr;
}

} // namespace
} // namespace corvane::codexDesktopChatOpenerTests
