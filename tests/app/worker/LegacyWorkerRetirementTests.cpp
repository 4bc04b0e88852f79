// The retirement of the earlier release's background worker with a scripted service manager and
// the fake launchctl (tests/fakes/launchctl).
#include "app/worker/LegacyWorkerRetirement.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/process/LegacyAgentService.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvane::legacyWorkerRetirementTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Status = platform::LegacyAgentService::Status;

// A service manager that answers the status the test sets and records each request.
class ScriptedService final : public platform::LegacyAgentService {
public:
    Status status(std::string_view plistName) override {
        asked.emplace_back(plistName);
        return answer;
    }
    // Records the name before it can throw, so a refused unregistration still shows up in
    // `unregistered`. The refusal reaches the caller when the awaitable is awaited.
    asio::awaitable<void> unregister(std::string_view plistName) override {
        unregistered.emplace_back(plistName);
        if (!failure.empty())
            throw Refusal::unavailable(failure);
        co_return;
    }

    Status answer = Status::notRegistered;
    // Empty means the unregistration succeeds; any other text becomes the message of the refusal
    // it throws.
    std::string failure;
    std::vector<std::string> asked;
    std::vector<std::string> unregistered;
};

class LegacyWorkerRetirementTest : public ::testing::Test {
public:
    testing::TemporaryDirectory folder;
    asio::io_context io;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    int stopRequests = 0;

    LegacyWorkerRetirementTest() {
        // Each test gets its own copy, so the log, status and hang files read and written beside
        // it are not shared between tests.
        fs::copy_file(corvane::testing::fakesFolder() / "launchctl", folder / "launchctl");
    }

    // Builds a fresh value on each call, but its stop request counts into this fixture through
    // `this` and its service is the shared one, so counts add up over several retirements in one
    // test.
    LegacyWorkerRetirement retirement() {
        return {.service = service,
                .requestStop = [this]() -> asio::awaitable<void> {
                    ++stopRequests;
                    co_return;
                },
                .blocking = io.get_executor(),
                .launchctl = folder / "launchctl",
                .inspectionLimit = std::chrono::milliseconds(300),
                .user = 501};
    }

    // Runs the retirement to its end on the loop, which waits for the child here.
    void retire() {
        // Filled by the completion handler and rethrown only after the loop has ended, so a
        // refusal surfaces in the calling test and not from inside `io.run()`.
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(io, retireLegacyWorker(retirement()), [&](std::exception_ptr error) {
            failure = error;
            done = true;
        });
        io.run();
        // A loop that ran out of work stays stopped, and a second `run()` would return at once.
        // Tests that retire twice depend on this reset.
        io.restart();
        ASSERT_TRUE(done);
        if (failure)
            std::rethrow_exception(failure);
    }

    // Each launchctl start: its process id and arguments.
    std::vector<std::vector<std::string>> launches() const {
        std::vector<std::vector<std::string>> lines;
        std::ifstream log(folder / "launchctl-log");
        // A log line such as "4242<tab>print<tab>gui/501/x" becomes {"4242", "print",
        // "gui/501/x"}. When no log exists the stream fails to open, the loop body never runs and
        // the result is empty, which reads as nothing launched.
        for (std::string line; std::getline(log, line);) {
            std::vector<std::string> fields;
            std::stringstream split(line);
            for (std::string field; std::getline(split, field, '\t');)
                fields.push_back(field);
            lines.push_back(std::move(fields));
        }
        return lines;
    }

    // The temporary stream closes at the end of the statement, so the status is on disk before a
    // later launch; a second call replaces the first value.
    void launchctlExits(int status) const { std::ofstream(folder / "launchctl-status") << status; }
};

TEST_F(LegacyWorkerRetirementTest, AnUnregisteredWorkerIsLeftAloneWithoutLaunchingAnything) {
    retire();
    EXPECT_EQ(service->asked, std::vector<std::string>{"com.mirelund.corvane.worker.plist"});
    EXPECT_TRUE(launches().empty());
    EXPECT_EQ(stopRequests, 0);
    EXPECT_TRUE(service->unregistered.empty());
}

TEST_F(LegacyWorkerRetirementTest, ANotFoundWorkerIsStoppedAndUnregisteredOnlyWhileLaunchdHasItLoaded) {
    service->answer = Status::notFound;
    launchctlExits(1);
    retire();
    ASSERT_EQ(launches().size(), 1u);
    // The process id differs on each run, so the expected line borrows it from the actual one;
    // only the arguments are really compared.
    EXPECT_EQ(launches()[0],
              (std::vector<std::string>{launches()[0][0], "print", "gui/501/com.mirelund.corvane.worker"}));
    EXPECT_EQ(stopRequests, 0);
    EXPECT_TRUE(service->unregistered.empty());

    launchctlExits(0);
    service->failure = "Operation not permitted";
    try {
        retire();
        // Records a failure without throwing, so the handler below cannot mistake it for the
        // expected refusal.
        ADD_FAILURE() << "the unregistration's failure was lost";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Operation not permitted");
    }
    // The first pass added no stop, so the total of 1 belongs to the second pass, whose stop was
    // requested even though unregistering failed.
    EXPECT_EQ(stopRequests, 1);
    EXPECT_EQ(service->unregistered, std::vector<std::string>{"com.mirelund.corvane.worker.plist"});
}

TEST_F(LegacyWorkerRetirementTest, AnEnabledOrApprovalWaitingWorkerIsStoppedWithoutAskingLaunchd) {
    for (const Status status : {Status::enabled, Status::requiresApproval}) {
        service->answer = status;
        retire();
    }
    EXPECT_TRUE(launches().empty());
    // Both statuses run against the same fixture, so one stop and one unregistration each make 2.
    EXPECT_EQ(stopRequests, 2);
    EXPECT_EQ(service->unregistered.size(), 2u);
}

TEST_F(LegacyWorkerRetirementTest, AHangingLaunchctlIsEndedAndReapedAndTheRetirementFails) {
    service->answer = Status::notFound;
    std::ofstream(folder / "launchctl-hang");
    try {
        retire();
        ADD_FAILURE() << "a hanging inspection passed";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Could not inspect the previous controller; retry setup");
    }
    ASSERT_EQ(launches().size(), 1u);
    // The first field of the log line is the child's process id. The assertion above keeps the
    // index valid.
    const pid_t pid = std::stoi(launches()[0][0]);
    // Gone, not a zombie: the child was reaped.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(stopRequests, 0);
}

TEST_F(LegacyWorkerRetirementTest, ACancelledInspectionEndsAndReapsLaunchctl) {
    std::ofstream(folder / "launchctl-hang");
    LegacyWorkerRetirement inspection = retirement();
    // Far beyond the fixture's 300 milliseconds, so the cancellation ends the inspection and not
    // its own time limit.
    inspection.inspectionLimit = std::chrono::seconds(60);
    asio::cancellation_signal cancel;
    bool done = false;
    asio::co_spawn(
        io, legacyWorkerLoaded(inspection),
        asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr, bool) { done = true; }));
    // Cancel once launchctl has logged its start.
    asio::steady_timer poll(io);
    // Held in a `std::function` so that the lambda can name itself when it rearms the timer. Its
    // references stay valid because `io.run()` returns before these locals go away.
    std::function<void()> watch = [&] {
        if (!launches().empty()) {
            // A coroutine started with `co_spawn` reacts by default to terminal cancellation only.
            // Returning without rearming the timer then lets the loop run out of work once the
            // inspection has ended.
            cancel.emit(asio::cancellation_type::terminal);
            return;
        }
        poll.expires_after(std::chrono::milliseconds(10));
        poll.async_wait([&](boost::system::error_code) { watch(); });
    };
    watch();
    io.run();
    ASSERT_TRUE(done);
    ASSERT_EQ(launches().size(), 1u);
    EXPECT_EQ(::kill(std::stoi(launches()[0][0]), 0), -1);
}

TEST(LegacyAgentService, ThisPlatformsServiceFindsNothingAndDoesNothing) {
    const auto service = platform::makeLegacyAgentService();
    EXPECT_EQ(service->status("com.mirelund.corvane.worker.plist"), Status::notRegistered);
    asio::io_context io;
    testing::run(io, service->unregister("com.mirelund.corvane.worker.plist"));
}

} // namespace
} // namespace corvane::legacyWorkerRetirementTests
