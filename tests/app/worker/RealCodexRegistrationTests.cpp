// The registration of an additional Codex profile with the real codex tool installed by the
// set-up: an empty Codex home has no signed-in account, so nothing is registered.
#include "app/worker/CodexProfileReader.hpp"
#include "app/worker/ReaderPool.hpp"
#include "app/worker/RoutingProcedures.hpp"
#include "tests/app/worker/ProcedureFixture.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane::realCodexRegistrationTests {
namespace {

using namespace std::chrono_literals;
using testing::run;

class RealCodexRegistrationTest : public testing::ProcedureFixture {};

TEST_F(RealCodexRegistrationTest, AnEmptyCodexHomeRegistersNoContext) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    std::filesystem::create_directories(folder / "home");
    const testing::ScopedEnvironment userHome("HOME", (folder / "home").string());
    const std::string emptyHome = base + "/empty-codex";
    std::filesystem::create_directories(emptyHome);
    startRuntime({account(1)}, configuration());
    state->readers = std::make_shared<ReaderPool>(
        io.get_executor(), poolServices(codexStateReaders(io.get_executor(), clock), routing));
    const std::size_t accounts = run(io, routing->snapshot()).accounts.size();

    RoutingProcedures procedures(host,
                                 RoutingProcedures::Services{.clock = sharedClock(), .owner = ::getuid()});
    const auto registered =
        testing::spawn(io, procedures.perform(routingCommand::RegisterCodexContext{
                               .dataRoot = emptyHome, .executable = codex.program.string()}));
    for (int wait = 0; wait < 1200 && !registered->done; ++wait) {
        io.restart();
        io.run_for(100ms);
    }
    ASSERT_TRUE(registered->done) << "the profile's reader did not answer within two minutes";
    ASSERT_TRUE(registered->error) << "an empty Codex home has no account to register";
    try {
        std::rethrow_exception(registered->error);
    } catch (const std::exception& failure) {
        EXPECT_FALSE(std::string(failure.what()).empty());
        RecordProperty("refusal", failure.what());
    }
    EXPECT_EQ(run(io, routing->snapshot()).accounts.size(), accounts);
    const auto closed = testing::spawn(io, state->readers->close());
    for (int wait = 0; wait < 300 && !closed->done; ++wait) {
        io.restart();
        io.run_for(100ms);
    }
    EXPECT_TRUE(closed->done);
}

} // namespace
} // namespace corvane::realCodexRegistrationTests
