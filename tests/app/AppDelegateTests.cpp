/*
 * Takes a delegate through launch, tray actions and termination on an offscreen Qt application and
 * checks, in order, what it asks of the desktop. The fixture hands out a platform whose callbacks
 * write alerts, quit requests and policy changes as strings into one list and count the replies to
 * a termination apart. A test creates a runtime, builds a delegate over it, calls
 * applicationDidFinishLaunching and then drains the io context, so that queued launch and shutdown
 * work runs. Two delegates of one test write to the same list, so it is cleared before the second
 * one launches.
 */
#include "app/ui/AppDelegate.hpp"
#include "app/ui/SettingsWindowController.hpp"
#include "app/ui/StatusItemController.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace corvane::ui::appDelegateTests {
namespace {

using testing::drain;
using Launch = AppRuntime::Launch;
using Reply = AppDelegate::TerminateReply;

// A delegate over the fixture's runtime whose alerts, quit requests, replies and policy changes
// are recorded instead of reaching a desktop.
struct DelegateFixture : testing::RuntimeFixture {
    testing::OffscreenApplication qt;
    std::vector<std::string> calls;
    // Kept out of calls, so that a test can compare the whole list and still check that a
    // termination got exactly one reply.
    int replies = 0;
    // What a second copy's question to the running one does: false when it cannot be reached.
    std::function<bool()> runningCopy = [] { return false; };

    // The callbacks capture this fixture, so no delegate may outlive it. The tests hold their
    // delegates as locals, which end before the fixture does.
    AppDelegate::Platform recordingPlatform() {
        return AppDelegate::Platform{
            .alert =
                [this](std::string_view message, std::string_view text) {
                    calls.push_back("alert: " + std::string(message) + " / " + std::string(text));
                },
            .terminate = [this] { calls.emplace_back("terminate"); },
            .replyToTermination = [this] { ++replies; },
            .showRunningDashboard =
                [this](const std::filesystem::path& socket) {
                    // Checked inside the callback because the recorded string leaves the path out:
                    // the question has to go to the socket that the fixture's paths name.
                    EXPECT_EQ(socket, paths().controlSocket());
                    // Recorded before runningCopy runs, so whatever the running copy does in
                    // answer comes after it in the list.
                    calls.emplace_back("ask the running copy");
                    return runningCopy();
                },
            .presentation = {.setPolicy =
                                 [this](ActivationPolicy policy) {
                                     calls.emplace_back(policy == ActivationPolicy::regular ? "regular"
                                                                                            : "accessory");
                                 },
                             .activateApplication = [this] { calls.emplace_back("activate"); }},
        };
    }

    // The tray menu's item of that title, as the menu is about to open; none when it has none.
    static QAction* trayItem(const AppDelegate& delegate, const QString& title) {
        // Qt sends aboutToShow before it opens a menu. Sending it by hand lets the menu bring
        // itself up to date without being shown, so look an item up again after a change of state
        // instead of reading an action found earlier.
        QMenu& menu = delegate.statusItemController()->menu();
        Q_EMIT menu.aboutToShow();
        for (QAction* action : menu.actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // The default kind, ordinary, opens the dashboard during the launch. Tests that need a launch
    // without a window pass loginItem.
    std::unique_ptr<AppDelegate> delegateFor(std::shared_ptr<AppRuntime> delegateRuntime,
                                             LaunchKind launch = LaunchKind::ordinary) {
        return std::make_unique<AppDelegate>(io.get_executor(), std::move(delegateRuntime), clock, launch,
                                             recordingPlatform());
    }
};

TEST_F(DelegateFixture, ASecondCopyBringsTheRunningDashboardForwardAndQuitsWithoutAWord) {
    runtime = create();
    // Launched as a login item, the first copy has no window yet, so the window found further down
    // can only come from the second copy's request.
    const auto first = delegateFor(runtime, LaunchKind::loginItem);
    first->applicationDidFinishLaunching();
    drain(io);
    ASSERT_EQ(first->dashboard()->window(), nullptr);

    // The running copy's control command, as the control socket would carry it.
    runningCopy = [this] {
        // Runs the command to its end before returning, so the first copy's window is open and its
        // policy changes are recorded by the time the second copy gets its answer.
        testing::run(io, runtime->handleControlCommand(workerCommand::ShowDashboard{}));
        return true;
    };
    // Drops the "accessory" of the first copy's own launch, which leaves only what the second
    // launch sets off.
    calls.clear();
    // The second runtime comes from the same fixture and finds the first one running, which is
    // what makes its launch a duplicate.
    const auto second = delegateFor(create());
    second->applicationDidFinishLaunching();
    EXPECT_EQ(second->runtime()->launch().get(), Launch::duplicate);
    // Two delegates write to this list: "accessory" and "terminate" come from the second copy,
    // "regular" and "activate" from the first as it opens its dashboard inside runningCopy. The
    // running copy was reached, so no alert appears.
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory", "ask the running copy", "regular", "activate",
                                               "terminate"}));
    ASSERT_NE(first->dashboard()->window(), nullptr);
    EXPECT_TRUE(first->dashboard()->window()->isVisible());
    EXPECT_EQ(second->dashboard(), nullptr);
    // A duplicate also quits by the deferred way: the answer is later, and the single reply comes
    // once the queued shutdown has run.
    EXPECT_EQ(second->applicationShouldTerminate(), Reply::later);
    drain(io);
    EXPECT_EQ(replies, 1);

    // Asked again, the first copy raises the same window, and brings it back where it was
    // minimized.
    DashboardWindow* window = first->dashboard()->window();
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());
    testing::run(io, runtime->handleControlCommand(workerCommand::ShowDashboard{}));
    EXPECT_EQ(first->dashboard()->window(), window);
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DelegateFixture,
       ASecondCopyThatCannotReachTheRunningOneShowsTheAlertThenQuitsThroughTheOrderlyShutdown) {
    // The first copy runs without a delegate, so all recorded calls belong to the second one.
    // runningCopy keeps its default and returns false.
    startRuntime();
    const auto second = delegateFor(create());
    second->applicationDidFinishLaunching();

    EXPECT_EQ(second->runtime()->launch().get(), Launch::duplicate);
    // The alert brings the application forward before it shows and lets it return to accessory
    // afterwards; "terminate" comes last, once the alert has been dismissed.
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "accessory", "ask the running copy", "regular", "activate",
                  "alert: Corvane is already running / Another copy is answering prompts. Two copies would "
                  "answer the same prompt twice, so this one will quit.",
                  "accessory", "terminate"}));
    // A duplicate launch ends before the tray item and the countdown panel are made, so both
    // accessors return null.
    EXPECT_EQ(second->statusItemController(), nullptr);
    EXPECT_EQ(second->countdownPanel(), nullptr);

    EXPECT_EQ(second->applicationShouldTerminate(), Reply::later);
    drain(io);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(second->runtime()->stopping().get());
    // The first copy keeps running untouched.
    EXPECT_EQ(runtime->launch().get(), Launch::running);
    EXPECT_FALSE(runtime->stopping().get());
}

TEST_F(DelegateFixture, ASecondQuitRequestDuringTheShutdownIsCancelled) {
    runtime = create();
    const auto delegate = delegateFor(runtime);
    delegate->applicationDidFinishLaunching();
    drain(io);
    EXPECT_EQ(runtime->launch().get(), Launch::running);
    EXPECT_NE(delegate->statusItemController(), nullptr);
    EXPECT_NE(delegate->countdownPanel(), nullptr);
    EXPECT_EQ(calls,
              (std::vector<std::string>{"accessory", "regular", "activate"})); // the dashboard, no alert

    // The first request starts the shutdown and puts the quit off; the second finds it under way
    // and gets cancel. No drain may stand between the two, since it would let the shutdown finish
    // first.
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(replies, 0); // the reply waits for the shutdown
    drain(io);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(runtime->stopping().get());
}

TEST_F(DelegateFixture, ANormalLaunchShowsTheDashboardAndALoginItemLaunchDoesNot) {
    runtime = create();
    const auto atLogin = delegateFor(runtime, LaunchKind::loginItem);
    atLogin->applicationDidFinishLaunching();
    drain(io);
    // A login launch does create the dashboard's controller; its window is made when the dashboard
    // is first opened.
    ASSERT_NE(atLogin->dashboard(), nullptr);
    EXPECT_EQ(atLogin->dashboard()->window(), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"accessory"});

    // The tray's "Open Dashboard" opens it, then raises the same window.
    QAction* open = trayItem(*atLogin, QStringLiteral("Open Dashboard"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    open->trigger();
    DashboardWindow* window = atLogin->dashboard()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    atLogin->statusItemController()->openDashboard();
    EXPECT_EQ(atLogin->dashboard()->window(), window);

    // Disabled while the runtime stops.
    testing::spawn(io, runtime->shutdown());
    drain(io);
    EXPECT_FALSE(trayItem(*atLogin, QStringLiteral("Open Dashboard"))->isEnabled());
}

TEST_F(DelegateFixture, TheTraysSettingsEntryOpensTheDashboardOnItsGeneralPage) {
    runtime = create();
    const auto delegate = delegateFor(runtime, LaunchKind::loginItem);
    delegate->applicationDidFinishLaunching();
    drain(io);
    // The title ends in the single character U+2026. trayItem compares whole titles, so three
    // separate dots would find nothing.
    QAction* settings = trayItem(*delegate, QStringLiteral("Settings\u2026"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isEnabled());
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));

    settings->trigger();
    DashboardWindow* window = delegate->dashboard()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate->dashboard()->navigation().route().get(), DashboardRoute::settings);
    // Again on the General page: the same window, and no second history entry.
    trayItem(*delegate, QStringLiteral("Settings\u2026"))->trigger();
    EXPECT_EQ(delegate->dashboard()->window(), window);
    // The history holds the pages that were left: the first click goes from overview to settings
    // and adds overview, the second finds settings already current and adds nothing.
    EXPECT_EQ(delegate->dashboard()->navigation().history().get(),
              std::vector<DashboardRoute>{DashboardRoute::overview});
}

// Where no tray shows the icon the dashboard is the way to quit: its menu bar's Quit Corvane and
// Ctrl+Q send one request to quit, the same as the tray's.
TEST_F(DelegateFixture, CtrlQInTheDashboardSendsOneQuitRequest) {
    runtime = create();
    const auto delegate = delegateFor(runtime);
    delegate->applicationDidFinishLaunching();
    drain(io);
    DashboardWindow* window = delegate->dashboard()->window();
    ASSERT_NE(window, nullptr);
    // By default Qt matches a shortcut only in the active window, so without this wait Ctrl+Q
    // could go unnoticed.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    calls.clear();
    QTest::keyClick(window->windowHandle(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(calls, std::vector<std::string>{"terminate"});

    QMenu& application = window->menuBar().applicationMenu();
    EXPECT_EQ(application.title().toStdString(), "Corvane");
    const QList<QAction*> entries = application.actions();
    // Quit is the last of four entries and is reached by index 3. This check keeps the index in
    // range and fails when the menu changes length, in which case the index has to change too.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_TRUE(entries[3]->isEnabled());
    entries[3]->trigger();
    // The list was not cleared in between, so the second "terminate" is the menu's; exactly two
    // entries show that neither way asks twice.
    EXPECT_EQ(calls, (std::vector<std::string>{"terminate", "terminate"}));
}

TEST_F(DelegateFixture, AnOrdinaryLaunchOpensTheDashboardOnItsFirstPage) {
    runtime = create();
    const auto delegate = delegateFor(runtime);
    delegate->applicationDidFinishLaunching();
    drain(io);
    ASSERT_NE(delegate->dashboard()->window(), nullptr);
    EXPECT_TRUE(delegate->dashboard()->window()->isVisible());
    EXPECT_EQ(delegate->dashboard()->navigation().route().get(), DashboardRoute::overview);
}

// The tray's Quit asks the Qt application to quit; the delegate holds the event loop until the
// runtime has shut down, and drops a second request meanwhile.
TEST_F(DelegateFixture, TheApplicationsQuitWaitsForTheShutdown) {
    runtime = create();
    AppDelegate::Platform platform = recordingPlatform();
    // Takes the real terminate callback, so the tray's quit passes through the Qt application. The
    // reply remains the test's own and ends exec with 0.
    platform.terminate = AppDelegate::Platform::standard().terminate;
    platform.replyToTermination = [this] {
        ++replies;
        QCoreApplication::exit(0);
    };
    // Built directly because delegateFor passes the recording platform unchanged.
    AppDelegate delegate(io.get_executor(), runtime, clock, LaunchKind::loginItem, std::move(platform));
    delegate.applicationDidFinishLaunching();
    drain(io);

    bool keptRunning = false;
    // Both timers are set before exec and fire in this order, so the second request meets a
    // shutdown that has already begun.
    QTimer::singleShot(0, [&] { delegate.statusItemController()->quit(); });
    QTimer::singleShot(0, [&] {
        keptRunning = delegate.terminating();
        QCoreApplication::quit(); // dropped: the first shutdown continues
        // The shutdown's work waits on the io context, which the test runs itself; this drain lets
        // it finish and send the reply that ends exec.
        drain(io);
    });
    // If no reply comes within ten seconds, exec returns 1 and the check below fails instead of
    // the test hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_TRUE(keptRunning);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(runtime->stopping().get());
}

} // namespace
} // namespace corvane::ui::appDelegateTests
