// The Codex backend destroyed while an operation is in flight, on pools of threads as in the
// application: the profiles' readers run the fake codex (tests/fakes/codex.cpp) as their account
// child and the Codex home's daemon, and the queue command is the fake's too.
#include "domain/core/Refusal.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace corvane::codexExecutionBackendLifetimeTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string chat = "0E5B3C1A-4F3B-4C47-9F0D-6B7C1D2E3F40";

// The program's reader of a profile, but with a deadline for the account child that the test never
// reaches: only the backend's end can end a question the child leaves unanswered.
class PatientProfile final : public CodexProfileReader {
public:
    PatientProfile(const asio::any_io_executor& executor, const std::string& executable, const fs::path& home,
                   const Clock& clock)
        : reader_(executor, executable, home, clock,
                  std::make_unique<CodexAppServer>(executor, executable, home.string(), true,
                                                   CodexAppServer::RequestFunction{}, 1h)) {}

    asio::awaitable<ContinuationScan> scan() override { co_return *co_await reader_.scan(); }
    asio::awaitable<CodexThreadState> read(CodexConversationReference thread) override {
        return reader_.read(std::move(thread));
    }
    asio::awaitable<WorkAllowance> allowance(Date now) override { return reader_.allowance(now); }
    asio::awaitable<bool> unload(CodexConversationReference thread) override {
        return reader_.unload(std::move(thread));
    }
    asio::awaitable<CodexAccountIdentity> accountIdentity() override { return reader_.accountIdentity(); }
    asio::awaitable<void> close() override { return reader_.close(); }
    asio::awaitable<void> reconnect() override { return reader_.reconnect(); }

private:
    CodexStateReader reader_;
};

// A desktop where no Codex desktop app can run, as Linux's is. While `held`, the look at the
// session waits until it is released.
class HeldDesktop final : public CodexDesktopPort {
public:
    bool appReachable() const override { return false; }
    bool interactive() const override {
        if (held) {
            looking = true;
            released.wait_for(testing::hangLimit());
        }
        return true;
    }
    asio::awaitable<bool> holdsExecutable(std::string) const override { co_return false; }
    asio::awaitable<void> openChat(CodexConversationReference, std::string, std::string) const override {
        co_return;
    }

    bool held = false;
    mutable std::atomic<bool> looking = false;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
};

class CodexExecutionBackendLifetimeTest : public ::testing::Test {
protected:
    CodexExecutionBackendLifetimeTest() { std::signal(SIGPIPE, SIG_IGN); }

    // The backend over the patient readers and the desktop.
    void startBackend() {
        backend = std::make_unique<CodexExecutionBackend>(
            pool.get_executor(), CodexExecutionBackend::Services{
                                     .makeReader =
                                         [this](const std::string& executable, const fs::path& profile) {
                                             return std::make_shared<PatientProfile>(
                                                 pool.get_executor(), executable, profile, clock);
                                         },
                                     .routing = nullptr,
                                     .desktop = desktop,
                                     .blocking = blocking.get_executor(),
                                     .facilities = testing::borrowedFacilities(clock, ids),
                                 });
    }

    ContinuationConfiguration configuration() const {
        ContinuationConfiguration configured;
        configured.executable = codex.program().string();
        configured.codexHome = home.path().string();
        return configured;
    }

    // Whether the fake read a request of the method.
    bool requested(const std::string& method) const {
        const std::vector<std::string> methods = testing::requestedMethods(codex);
        return std::ranges::find(methods, method) != methods.end();
    }

    // The starts of the fake as the queue command.
    std::vector<testing::FakeCodex::Start> queueStarts() const {
        std::vector<testing::FakeCodex::Start> queued;
        for (const testing::FakeCodex::Start& start : codex.starts()) {
            if (!start.arguments.empty() && start.arguments[0] == "queue")
                queued.push_back(start);
        }
        return queued;
    }

    // As in the application, the backend's strand and its blocking work run on pools of their own.
    asio::thread_pool pool{2};
    asio::thread_pool blocking{2};
    testing::OrphanCatcher orphans;
    testing::TemporaryDirectory home;
    testing::TemporaryDirectory bin;
    testing::FakeCodex codex{bin.path()};
    testing::ManualClock clock{Date::fromUnixSeconds(1700000000)};
    testing::SequentialIdSource ids{testing::firstDrawnId};
    std::shared_ptr<HeldDesktop> desktop = std::make_shared<HeldDesktop>();
    std::unique_ptr<CodexExecutionBackend> backend;
};

// The backend goes while a profile's account child has yet to answer an allowance read: the
// readers are closed, so the read ends at once, and the child is reaped.
TEST_F(CodexExecutionBackendLifetimeTest,
       DestroyingTheBackendInTheMiddleOfAReadEndsItAndReapsTheReadersChild) {
    codex.scenario({{"methods", {{"account/read", {{{"silent", true}}}}}}});
    startBackend();
    AgentTargetIdentity identity;
    identity.dataRoot = home.path().string();
    identity.executable = codex.program().string();
    std::future<WorkAllowance> reading =
        testing::launch(pool.get_executor(), backend->allowance(identity, configuration()));
    ASSERT_TRUE(testing::eventually([&] { return requested("account/read"); }));
    backend.reset();

    ASSERT_EQ(reading.wait_for(testing::hangLimit()), std::future_status::ready);
    try {
        reading.get();
        ADD_FAILURE() << "the read was answered";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Codex connection closed");
    }
    ASSERT_EQ(codex.starts().size(), 1u);
    const pid_t child = codex.starts()[0].pid;
    EXPECT_TRUE(testing::eventually([&] { return !testing::processExists(child); })) << "the child is reaped";
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

// The backend goes while a delivery is in flight. Before its queue command has started, the
// delivery ends without starting it, which proves nothing was sent. A command already running is
// left to end on its own, since stopping it would leave the delivery uncertain: the delivery then
// reports it as sent.
TEST_F(CodexExecutionBackendLifetimeTest, ADeliveryInFlightWhenTheBackendGoesEndsIntoLiveMemory) {
    struct Case {
        const char* name;
        bool queueing; // whether the backend goes while the queue command runs
    };
    for (const Case& delivery :
         {Case{"before the queue command", false}, Case{"during the queue command", true}}) {
        SCOPED_TRACE(delivery.name);
        const fs::path release = bin / "release";
        fs::remove(release);
        codex.scenario({{"queue", {{"waitFor", release.string()}}}});
        const testing::FakeCodexDaemon daemon(codex, home.path());
        desktop = std::make_shared<HeldDesktop>();
        desktop->held = !delivery.queueing;
        startBackend();
        const std::size_t queuedBefore = queueStarts().size();

        std::future<void> delivering = testing::launch(
            pool.get_executor(), backend->deliver(*ConversationRef::fromKey(chat).codexConversation(),
                                                  "Continue.", configuration()));
        if (delivery.queueing)
            ASSERT_TRUE(testing::eventually([&] { return queueStarts().size() == queuedBefore + 1; }));
        else
            ASSERT_TRUE(testing::eventually([&] { return desktop->looking.load(); }));
        backend.reset();
        desktop->release.set_value();
        std::ofstream(release) << "go";

        ASSERT_EQ(delivering.wait_for(testing::hangLimit()), std::future_status::ready);
        if (delivery.queueing) {
            EXPECT_NO_THROW(delivering.get());
            const pid_t command = queueStarts().back().pid;
            EXPECT_TRUE(testing::eventually([&] { return !testing::processExists(command); }))
                << "the command is reaped";
        } else {
            try {
                delivering.get();
                ADD_FAILURE() << "delivered after the backend went";
            } catch (const CodexQueueError& error) {
                EXPECT_EQ(error.kind(), CodexQueueError::Kind::couldNotRun);
                EXPECT_EQ(error.detail(), CodexExecutionBackend::readersStopped);
            }
            EXPECT_EQ(queueStarts().size(), queuedBefore) << "no command started";
        }
    }
    EXPECT_THAT(orphans.leftBehind(), ::testing::IsEmpty());
}

} // namespace
} // namespace corvane::codexExecutionBackendLifetimeTests
