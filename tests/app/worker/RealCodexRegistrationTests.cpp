// The registration of an additional Codex profile with the real codex tool installed by the
// set-up, chosen as npm's own "codex" link: an empty Codex home has no signed-in account, so
// nothing is registered; through the runtime's dispatch, the failed registration leaves no policy
// change open.
#include "app/worker/RoutingProcedures.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/codex/CodexProfileReader.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/worker/ProcedureFixture.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane::realCodexRegistrationTests {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::run;

class RealCodexRegistrationTest : public testing::ProcedureFixture {};

// The registration ended with a refusal in words; it is recorded with the test's results.
template <class T>
void expectRefusal(const testing::Spawned<T>& registered) {
    // A registration that succeeded leaves no error, and rethrowing a null pointer is undefined,
    // so the fatal assertion leaves the helper first.
    ASSERT_TRUE(registered.error) << "an empty Codex home has no account to register";
    try {
        // Rethrowing is the way to reach the message inside an `exception_ptr`. The wording is not
        // pinned down, since it comes out of a run of the real tool; it must only not be empty.
        std::rethrow_exception(registered.error);
    } catch (const std::exception& failure) {
        EXPECT_FALSE(std::string(failure.what()).empty());
        ::testing::Test::RecordProperty("refusal", failure.what());
    }
}

TEST_F(RealCodexRegistrationTest, AnEmptyCodexHomeRegistersNoContext) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    std::filesystem::create_directories(folder / "home");
    // Set before the runtime starts, so a child that inherits this environment finds the temporary
    // folder as its home and not the user's own.
    const testing::ScopedEnvironment userHome("HOME", (folder / "home").string());
    const std::string emptyHome = base + "/empty-codex";
    std::filesystem::create_directories(emptyHome);
    startRuntime({account(1)}, configuration());
    // Has to follow `startRuntime`, which puts the fixture's pool into the same field and would
    // overwrite the real readers. The host hands out whatever the field holds when it is asked.
    state->readers = std::make_shared<CodexExecutionBackend>(
        io.get_executor(), poolServices(codexStateReaders(io.get_executor(), sharedClock()), routing));
    // The runtime already knows the account it was started with, so the count is compared before
    // and after and not with zero.
    const std::size_t accounts = run(io, routing->snapshot()).accounts.size();

    // Kept as a local that outlives the spawned coroutine, which runs inside this object while the
    // loop is driven below.
    RoutingProcedures procedures(host,
                                 RoutingProcedures::Services{.clock = sharedClock(), .owner = ::getuid()});
    const auto registered =
        testing::spawn(io, procedures.perform(routingCommand::RegisterCodexContext{
                               .dataRoot = emptyHome, .executable = codex.program.string()}));
    // Bounded because a real child process answers here. The assertion is fatal: without a
    // finished registration there is no outcome for `expectRefusal` to judge.
    ASSERT_TRUE(testing::runUntil(
        io, [&] { return registered->done; }, 120s))
        << "the profile's reader did not answer within two minutes";
    expectRefusal(*registered);
    EXPECT_EQ(run(io, routing->snapshot()).accounts.size(), accounts);
    // Closing is itself a coroutine, so it is driven while the loop still exists, with a limit of
    // its own so that a stuck child fails the test and does not hang it.
    const auto closed = testing::spawn(io, state->readers->close());
    EXPECT_TRUE(testing::runUntil(
        io, [&] { return closed->done; }, 30s));
}

class RealCodexDispatchTest : public testing::WorkerRuntimeFixture {};

TEST_F(RealCodexDispatchTest, ARegistrationThatFailsOnTheRealToolClosesItsPolicyChange) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    const testing::ScopedEnvironment userHome("HOME", home.string());
    WorkerRuntime::Services realReaders = services();
    // The reader factory is swapped before `create` takes the services by move; changing
    // `realReaders` afterwards would not reach the runtime.
    realReaders.makeReader = codexStateReaders(io.get_executor(), borrowedClock(clock));
    runtime = WorkerRuntime::create(cursor, std::move(realReaders));
    configure();
    const std::filesystem::path emptyHome = folder / "empty-codex";
    std::filesystem::create_directories(emptyHome);
    // The registration is wrapped as a routing command so that it passes through the runtime's own
    // dispatch, unlike the test above, which calls the procedures directly.
    const WorkerCommand registration = workerCommand::Routing{routingCommand::RegisterCodexContext{
        .dataRoot = emptyHome.string(), .executable = codex.program.string()}};
    const auto registered = testing::spawn(io, runtime->perform(registration));
    ASSERT_TRUE(testing::runUntil(
        io, [&] { return registered->done; }, 120s))
        << "the profile's reader did not answer within two minutes";
    expectRefusal(*registered);
    // No account was registered beforehand in this test, so an empty list is the proof that
    // nothing was added.
    EXPECT_TRUE(run(io, runtime->routing()->snapshot()).accounts.empty());
    EXPECT_EQ(runtime->nativePaused(), false);
    // Anything above 0 would mean the failed registration had left its policy change open.
    EXPECT_EQ(flags().policyUpdates, 0);
    // The next routing command is admitted: the routing engine itself refuses the unknown account.
    EXPECT_EQ(refusal(workerCommand::Routing{routingCommand::Account{AccountContext{}}}),
              "Register accounts through native context discovery before configuring their policy");

    // Stopped explicitly while the loop can still run the coroutine, and only after the checks
    // above have read the live runtime.
    const auto stopped = testing::spawn(io, runtime->stop());
    EXPECT_TRUE(testing::runUntil(
        io, [&] { return stopped->done; }, 30s));
}

} // namespace
} // namespace corvane::realCodexRegistrationTests
