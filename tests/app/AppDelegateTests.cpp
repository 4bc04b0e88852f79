#include "app/ui/AppDelegate.hpp"
#include "app/ui/StatusItemController.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QCoreApplication>
#include <QTimer>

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
    int replies = 0;

    AppDelegate::Platform recordingPlatform() {
        return AppDelegate::Platform{
            .alert =
                [this](std::string_view message, std::string_view text) {
                    calls.push_back("alert: " + std::string(message) + " / " + std::string(text));
                },
            .terminate = [this] { calls.emplace_back("terminate"); },
            .replyToTermination = [this] { ++replies; },
            .presentation = {.setPolicy =
                                 [this](ActivationPolicy policy) {
                                     calls.emplace_back(policy == ActivationPolicy::regular ? "regular"
                                                                                            : "accessory");
                                 },
                             .activateApplication = [this] { calls.emplace_back("activate"); }},
        };
    }

    std::unique_ptr<AppDelegate> delegateFor(std::shared_ptr<AppRuntime> delegateRuntime) {
        return std::make_unique<AppDelegate>(io.get_executor(), std::move(delegateRuntime), clock,
                                             LaunchKind::ordinary, recordingPlatform());
    }
};

TEST_F(DelegateFixture, ASecondCopyShowsTheAlertThenQuitsThroughTheOrderlyShutdown) {
    startRuntime();
    const auto second = delegateFor(create());
    second->applicationDidFinishLaunching();

    EXPECT_EQ(second->runtime()->launch().get(), Launch::duplicate);
    EXPECT_EQ(calls,
              (std::vector<std::string>{
                  "accessory", "regular", "activate",
                  "alert: Corvane is already running / Another copy is answering prompts. Two copies would "
                  "answer the same prompt twice, so this one will quit.",
                  "accessory", "terminate"}));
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
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory"})); // no window opens, no alert

    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::later);
    EXPECT_EQ(delegate->applicationShouldTerminate(), Reply::cancel);
    EXPECT_EQ(replies, 0); // the reply waits for the shutdown
    drain(io);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(runtime->stopping().get());
}

// The tray's Quit asks the Qt application to quit; the delegate holds the event loop until the
// runtime has shut down, and drops a second request meanwhile.
TEST_F(DelegateFixture, TheApplicationsQuitWaitsForTheShutdown) {
    runtime = create();
    AppDelegate::Platform platform = recordingPlatform();
    platform.terminate = AppDelegate::Platform::standard().terminate;
    platform.replyToTermination = [this] {
        ++replies;
        QCoreApplication::exit(0);
    };
    AppDelegate delegate(io.get_executor(), runtime, clock, LaunchKind::loginItem, std::move(platform));
    delegate.applicationDidFinishLaunching();
    drain(io);

    bool keptRunning = false;
    QTimer::singleShot(0, [&] { delegate.statusItemController()->quit(); });
    QTimer::singleShot(0, [&] {
        keptRunning = delegate.terminating();
        QCoreApplication::quit(); // dropped: the first shutdown continues
        drain(io);
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);

    EXPECT_TRUE(keptRunning);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(runtime->stopping().get());
}

} // namespace
} // namespace corvane::ui::appDelegateTests
