// The Codex desktop connection with the fake workspace, a manual clock whose time moves with each
// poll, and a temporary home holding the Codex app and the default Codex home.
#include "app/automation/CodexDesktopConnection.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/SystemClock.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/OwnedSnapshotFileImpl.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::codexDesktopConnectionTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Receipt = CodexDesktopConnection::Receipt;

// Taken from the fake itself, so the pid expected in the quit requests is the one the fake desktop
// is running.
constexpr pid_t codexPid = testing::FakeCodexDesktop::codexPid;
// Differs from codexPid and from the second instance's 101, so a reopened process cannot be
// mistaken for one that was already there.
constexpr pid_t reopenedPid = 200;

// The desktop of one connection attempt.
class ConnectionDesktop {
public:
    // Both hooks only note times and update the fake workspace. The quit hook leaves Codex
    // running; it disappears later, in timePasses(), so the connection has to poll for the exit as
    // it would on a real desktop.
    ConnectionDesktop() {
        workspace->onQuit = [this](pid_t) { quitAt = clock->continuous(); };
        workspace->onOpen = [this](const testing::FakeWorkspace::OpenRequest& request) {
            // Without this step the open would take no time on the manual clock, and the receipt's
            // opened time could equal its exit time, which the restart test forbids.
            clock->advance(0.5); // launching takes a moment
            openedAt = clock->continuous();
            // The answer normally names the bundle that was requested. A test sets reopenedBundle
            // to make the workspace report a different copy of the app.
            platform::RunningApplication opened{.pid = reopenedPid,
                                                .bundle = reopenedBundle.value_or(request.bundle)};
            workspace->setRunning("com.openai.codex", {opened});
            return opened;
        };
    }

    // The hooks capture `this`, and the reference members are bound into this object's `desktop`;
    // a copy would go on reading and changing the original.
    ConnectionDesktop(const ConnectionDesktop&) = delete;
    ConnectionDesktop& operator=(const ConnectionDesktop&) = delete;

    // What changes with time: Codex ends `quitTakes` seconds after the quit request, and its
    // socket appears `socketTakes` seconds after the reopen.
    void timePasses() {
        // With the default of 1.0, a quit at 10 s empties the running list at the first poll at or
        // after 11 s. The openedAt test is needed because the reopened instance runs under the
        // same identifier and would be removed too. An empty quitTakes means Codex does not end.
        if (quitAt && quitTakes && clock->continuous() >= *quitAt + *quitTakes && !openedAt)
            workspace->setRunning("com.openai.codex", {});
        // Runs at the first poll after the quit request, not inside the request itself. The
        // exchange empties the member before the call, so the callback runs once however many
        // polls follow.
        if (onQuitStarted && quitAt)
            std::exchange(onQuitStarted, nullptr)();
        // Counts from the end of the launch, since openedAt is taken after the half second that
        // opening takes. The existence check keeps later polls from writing the file again.
        if (openedAt && socketTakes && clock->continuous() >= *openedAt + *socketTakes &&
            !fs::exists(codex.socket()))
            testing::writeDesktopFile(codex.socket(), "");
    }

    // The last argument stands in for waiting: it moves the clock, lets the desktop change and
    // returns at once. A wait of many seconds therefore costs no real time.
    CodexDesktopConnection connection() {
        return CodexDesktopConnection({desktop.services(), clock, codex.support(),
                                       [this](std::chrono::milliseconds delay) -> asio::awaitable<void> {
                                           // A 250 ms delay moves the clock by 0.25 s; converting
                                           // to double before dividing keeps the fraction. The
                                           // clock has to move before timePasses(), which compares
                                           // against the new time.
                                           clock->advance(static_cast<double>(delay.count()) / 1000);
                                           timePasses();
                                           co_return;
                                       }});
    }

    // Runs one attempt to its end; rethrows its failure.
    void attempt(const fs::path& home) {
        // The context and the connector are locals that outlive run(), because the coroutine works
        // with both until it ends.
        asio::io_context context;
        const CodexDesktopConnection connector = connection();
        auto done = asio::co_spawn(context,
                                   connector.connect(home.string(), codex.executable().string(),
                                                     [this]() -> asio::awaitable<void> {
                                                         // Counted before the comparison, so the first
                                                         // recheck is number 1 and a recheckFailsAt of 0
                                                         // matches none. The counter belongs to the desktop
                                                         // and would carry on over a second attempt.
                                                         if (++rechecks == recheckFailsAt)
                                                             throw Refusal::unavailable("Paused");
                                                         co_return;
                                                     }),
                                   asio::use_future);
        // Drives the coroutine on this thread until no work is left. Asking the future first would
        // block for good, as nothing else runs this context.
        context.run();
        done.get();
    }

    // The failure's sentence, or "" when the connection succeeded.
    std::string connect(const fs::path& home) {
        // Turns the outcome into text, so the tables below can compare success and failure in the
        // same way.
        try {
            attempt(home);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // The kind of the failure of the type that the attempt at the default home threw.
    template <class Failure>
    std::optional<typename Failure::Kind> connectFailure() {
        // Catches the requested type alone. A failure of another type leaves this function and
        // fails the test, so the expectation checks the type as well as the kind.
        try {
            attempt(codex.codexHome());
        } catch (const Failure& failure) {
            return failure.kind();
        }
        return std::nullopt;
    }

    // Reads the file anew on each call, so the tests see what was really stored. No file gives an
    // empty optional, which the refusal test relies on.
    std::optional<Receipt> receipt() const {
        return OwnedSnapshotFile<Receipt>(codex.support() / "codex-desktop-connection.json").read();
    }

    // Has to stay the first member: the references below bind to its parts during construction.
    testing::FakeCodexDesktop desktop;
    testing::CodexDesktopHome& codex = desktop.codex;
    std::shared_ptr<testing::FakeWorkspace>& workspace = desktop.workspace;
    std::shared_ptr<testing::SettableSession>& session = desktop.session;
    std::shared_ptr<testing::SettableIdle>& idle = desktop.idle;
    // A fixed start gives each run the same times.
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(Date{800000000});
    // Both durations are in seconds of the manual clock; leaving one empty means that its event
    // does not happen.
    std::optional<double> quitTakes = 1.0;
    std::optional<double> socketTakes = 2.0;
    std::optional<fs::path> reopenedBundle;
    std::function<void()> onQuitStarted;
    // Both stay empty until their hook runs, and hold continuous clock readings rather than dates.
    std::optional<double> quitAt;
    std::optional<double> openedAt;
    int rechecks = 0;
    int recheckFailsAt = 0; // the recheck that fails, counting from 1; 0 for none
};

TEST(CodexDesktopConnection, ARestartInLocalDaemonModeLeavesACompleteReceipt) {
    ConnectionDesktop desktop;
    // The default home named through a link and with a trailing "/" is the default home.
    fs::create_directory_symlink(desktop.codex.codexHome(), desktop.codex.home() / "codex-link");
    // The spelling differs from the default home in two ways, yet the attempt succeeds. The home
    // is therefore not compared as plain text.
    EXPECT_EQ(desktop.connect((desktop.codex.home() / "codex-link").string() + "/"), "");

    const auto written = desktop.receipt();
    ASSERT_TRUE(written);
    // The receipt keeps the caller's own spelling, link and trailing slash included, not the
    // resolved folder.
    EXPECT_EQ(written->home, (desktop.codex.home() / "codex-link").string() + "/");
    EXPECT_EQ(written->bundle, desktop.codex.bundle().string());
    EXPECT_EQ(written->executable, desktop.codex.executable().string());
    // Stops the test here if a time is missing, because the comparisons below dereference all
    // three.
    ASSERT_TRUE(written->exitedAt && written->openedAt && written->socketObservedAt);
    // Strict order is possible because each stage takes time: with the quit at 0 s, the exit is
    // seen at 1 s or later, the open ends at 1.5 s or later and the socket appears at 3.5 s or
    // later.
    EXPECT_LT(written->requestedAt, *written->exitedAt);
    EXPECT_LT(*written->exitedAt, *written->openedAt);
    EXPECT_LT(*written->openedAt, *written->socketObservedAt);
    EXPECT_EQ(written->issue, std::nullopt);

    EXPECT_EQ(desktop.workspace->quitRequests, std::vector<pid_t>{codexPid});
    ASSERT_EQ(desktop.workspace->opens.size(), 1u);
    const auto& reopen = desktop.workspace->opens.front();
    EXPECT_THAT(reopen.urls, ::testing::IsEmpty());
    EXPECT_EQ(reopen.bundle, desktop.codex.bundle());
    // Compares the whole configuration, so an extra environment variable or a changed flag fails
    // as surely as a missing one.
    EXPECT_EQ(reopen.configuration,
              (platform::OpenConfiguration{.activates = false,
                                           .createsNewInstance = false,
                                           .addsToRecentItems = false,
                                           .promptsUser = false,
                                           .environment = {{"CODEX_APP_SERVER_USE_LOCAL_DAEMON", "1"}}}));
    // A lower bound, because the exact number depends on how often the connection polls. The third
    // recheck still falls while Codex is quitting, as the failure table below shows, so a complete
    // run must go beyond it.
    EXPECT_GT(desktop.rechecks, 3);
}

TEST(CodexDesktopConnection, RefusalsBeforeTheQuitTouchNothingAndWriteNoReceipt) {
    // Kept in a named string above the table because the rows hold bare pointers into it, which
    // must stay valid through the loop.
    const std::string notOpen(platformText("Open the supported Codex Desktop app before connecting"));
    const struct {
        const char* name;
        const char* home; // in the user's home folder
        std::function<void(ConnectionDesktop&)> arrange;
        const char* failure;
    } cases[] = {
        {"another home", "other-codex", [](auto&) {},
         platformText("Connect additional Codex profiles through their existing desktop service").data()},
        {"input 3 s ago", ".codex", [](auto& desktop) { desktop.idle->seconds = 3.0; },
         "Codex connection waits for the owning desktop, idle input and an empty native message queue"},
        {"a locked desktop", ".codex", [](auto& desktop) { desktop.session->interactive = false; },
         "Codex connection waits for the owning desktop, idle input and an empty native message queue"},
        {"a queued message", ".codex", [](auto& desktop) { desktop.codex.queueMessage(); },
         "Codex connection waits for the owning desktop, idle input and an empty native message queue"},
        {"two instances", ".codex",
         [](auto& desktop) {
             // Both entries name the right bundle, so only their number can cause the refusal.
             desktop.workspace->setRunning("com.openai.codex",
                                           {{.pid = codexPid, .bundle = desktop.codex.bundle()},
                                            {.pid = 101, .bundle = desktop.codex.bundle()}});
         },
         notOpen.c_str()},
        {"unsupported version", ".codex", [](auto& desktop) { desktop.codex.setVersion("26.1000.1"); },
         notOpen.c_str()},
        {"no Codex running", ".codex",
         [](auto& desktop) { desktop.workspace->setRunning("com.openai.codex", {}); }, notOpen.c_str()},
        {"the executable in another copy of the app", ".codex",
         [](auto& desktop) {
             // The copy is complete and keeps the same identifier. What differs is the place:
             // attempt() still passes the executable inside the original bundle.
             const fs::path copy = desktop.codex.home() / "Elsewhere" / "Codex.app";
             fs::create_directories(copy.parent_path());
             fs::copy(desktop.codex.bundle(), copy, fs::copy_options::recursive);
             desktop.workspace->setRunning("com.openai.codex", {{.pid = codexPid, .bundle = copy}});
         },
         notOpen.c_str()},
        {"the caller's recheck failing first", ".codex", [](auto& desktop) { desktop.recheckFailsAt = 1; },
         "Paused"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // Each row starts from a new desktop that would connect, and arrange() spoils one thing in
        // it.
        ConnectionDesktop desktop;
        example.arrange(desktop);
        // Creates the folder in the \"another home\" row too, so that home is refused for being a
        // different one and not for being absent. For the default home this changes nothing.
        fs::create_directories(desktop.codex.home() / example.home);
        EXPECT_EQ(desktop.connect(desktop.codex.home() / example.home), example.failure);
        EXPECT_EQ(desktop.receipt(), std::nullopt);
        EXPECT_THAT(desktop.workspace->quitRequests, ::testing::IsEmpty());
    }
}

TEST(CodexDesktopConnection, AFailureAfterTheQuitIsRecordedWithTheStepsReached) {
    // The two flags say how far the attempt got. With a quit of 13 s the connection gives up
    // before the exit, so both are false; with a socket after 16 s Codex has exited and reopened,
    // so both are true.
    const struct {
        const char* name;
        std::function<void(ConnectionDesktop&)> arrange;
        std::string failure;
        bool exited;
        bool opened;
    } cases[] = {
        {"a refused quit", [](auto& desktop) { desktop.workspace->acceptsQuit = false; },
         "Codex did not accept a normal Quit request", false, false},
        {"a 13 s quit", [](auto& desktop) { desktop.quitTakes = 13.0; },
         "Codex is still quitting; the app was not forced closed", false, false},
        {"the caller's recheck failing while Codex quits", [](auto& desktop) { desktop.recheckFailsAt = 3; },
         "Paused", false, false},
        {"a message queued while quitting",
         [](auto& desktop) { desktop.onQuitStarted = [&desktop] { desktop.codex.queueMessage(); }; },
         "Codex connection held after Quit because the desktop or native queue changed", true, false},
        {"no socket within 15 s", [](auto& desktop) { desktop.socketTakes = 16.0; },
         "Codex reopened without its supported native connection; a runtime override may prevent "
         "local-daemon mode",
         true, true},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        ConnectionDesktop desktop;
        example.arrange(desktop);
        EXPECT_EQ(desktop.connect(desktop.codex.codexHome()), example.failure);
        const auto written = desktop.receipt();
        // A receipt is expected even where the quit itself was refused, so asking is enough to
        // leave a record.
        ASSERT_TRUE(written);
        // The caller and the receipt must give the same sentence.
        EXPECT_EQ(written->issue, example.failure);
        EXPECT_EQ(written->exitedAt.has_value(), example.exited);
        EXPECT_EQ(written->openedAt.has_value(), example.opened);
        EXPECT_EQ(written->socketObservedAt, std::nullopt);
        // Checks the flag against the workspace: a run held before the reopen must not have tried
        // to open anything.
        EXPECT_EQ(desktop.workspace->opens.size(), example.opened ? 1u : 0u);
    }
}

TEST(CodexDesktopConnection, AnotherBundleOpeningIsInvalidAndRecorded) {
    ConnectionDesktop desktop;
    // Nothing is created at this path; the fake workspace merely reports it as the bundle that
    // opened.
    desktop.reopenedBundle = desktop.codex.home() / "Elsewhere" / "Codex.app";
    EXPECT_EQ(desktop.connectFailure<DataFault>(), DataFault::invalid);
    const auto written = desktop.receipt();
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->exitedAt);
    // The workspace did open something, but the receipt does not count another bundle as Codex
    // having opened.
    EXPECT_FALSE(written->openedAt);
    EXPECT_TRUE(written->issue);
}

TEST(CodexDesktopConnection, WithThisSystemsStandInsThereIsNoCodexToConnect) {
    const testing::TemporaryDirectory folder;
    // Both variables must be set before the standard desktop and paths are built below, so that
    // they resolve inside the temporary folder and not in the real home.
    const testing::ScopedEnvironment home("HOME", folder.path().string());
    const testing::ScopedEnvironment data("XDG_DATA_HOME", (folder / "data").string());
    const CodexDesktopConnection connection(
        {CodexDesktop::standard(), std::make_shared<platform::SystemClock>(), AppPaths::standard().root()});
    asio::io_context context;
    auto done = asio::co_spawn(context,
                               connection.connect((folder / ".codex").string(), (folder / "codex").string(),
                                                  []() -> asio::awaitable<void> { co_return; }),
                               asio::use_future);
    context.run();
    try {
        done.get();
        // Reached only if no exception came, which would otherwise let the test pass without
        // checking anything.
        ADD_FAILURE() << "connected";
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.what(), platformText("Open the supported Codex Desktop app before connecting"));
    }
    EXPECT_FALSE(fs::exists(connection.receiptPath()));
}

} // namespace
} // namespace corvane::codexDesktopConnectionTests
