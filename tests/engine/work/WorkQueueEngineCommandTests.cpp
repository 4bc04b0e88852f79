/*
 * Checks how a configure command is validated and where its values end up. Without account
 * routing, the queue saves the configuration as sent. With routing, the allowance belongs to the
 * account budget, so the queue keeps only execution settings and shows a cap derived from the
 * routing engine. Tests therefore compare three views: the engine's snapshot, the saved journal
 * and the routing engine's own answer. The last test runs two commands at once and fixes their
 * interleaving by hand.
 */
#include "engine/work/WorkQueueEngine.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace corvane::testing::workQueueEngineCommandTests {
namespace {

using samples::uuid;

WorkQueueCommand configureCommand(WorkQueueConfiguration configuration) {
    return workQueueCommand::Configure{std::move(configuration)};
}

class WorkQueueEngineCommandTest : public work::QueueEngineFixture {
public:
    // Yields an empty string when the configuration was accepted, otherwise the refusal text.
    std::string configure(const WorkQueueConfiguration& configuration) {
        return failureOf(io, queueEngine->command(configureCommand(configuration), {}));
    }
    // Shows the configuration as the running engine reports it, which the tests compare with the
    // one in the journal.
    WorkQueueConfiguration configuration() { return run(io, queueEngine->snapshot(0)).configuration; }
};

TEST_F(WorkQueueEngineCommandTest, acceptsCapsFromOneToOneHundredPercent) {
    start(true, true, false);
    // Every comparison with NaN is false, so a check written as "below 1 or above 100" would let
    // it through. The NaN cases hold the range check to refusing it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> codex;
        std::optional<double> cursor;
        std::string outcome;
    };
    const std::string codexRefusal = "invalid: Choose an allowance cap from 1 to 100 percent";
    const std::string cursorRefusal = "invalid: Choose a Cursor allowance cap from 1 to 100 percent";
    // Both ends of the range, 1 and 100, are allowed for either cap. The case with NaN and 0.5 is
    // wrong in both fields and gets the first message, so that cap is checked first. An absent cap
    // is no error, which lets the last case reach the Cursor check.
    for (const Case& each : {Case{1, 100, ""}, Case{100, 1, ""}, Case{0.5, std::nullopt, codexRefusal},
                             Case{100.01, std::nullopt, codexRefusal},
                             Case{infinity, std::nullopt, codexRefusal}, Case{nan, 0.5, codexRefusal},
                             Case{50, nan, cursorRefusal}, Case{std::nullopt, 100.01, cursorRefusal}}) {
        WorkQueueConfiguration request;
        request.maximumUsedPercent = each.codex;
        if (each.cursor) {
            request.cursor.emplace();
            request.cursor->maximumUsedPercent = *each.cursor;
        }
        EXPECT_EQ(configure(request), each.outcome)
            << each.codex.value_or(-1) << " " << each.cursor.value_or(-1);
        if (each.outcome.empty()) {
            EXPECT_EQ(configuration(), request);
            EXPECT_EQ(queue.stored().configuration, request);
        }
    }
    // No cap is set here, and none may be filled in on saving: absent has to remain distinct from
    // a number.
    WorkQueueConfiguration uncapped;
    uncapped.enabled = true;
    EXPECT_EQ(configure(uncapped), "");
    EXPECT_EQ(queue.stored().configuration, uncapped) << "saved unchanged, absent caps included";
}

TEST_F(WorkQueueEngineCommandTest, aHeldQueueRefusesEveryCommandWithItsIssue) {
    // Writing the journal under another owner before the start is what puts the queue on hold. The
    // bytes are kept to show that refused commands leave the file as it was.
    WorkQueueJournal(queue.journalPath, work::queueOwner() + 1, queue.codexHome).save(WorkQueueSnapshot{});
    const std::string bytes = queue.bytes();
    start();
    const std::string held =
        "unavailable: Work queue held: Work queue version, owner or Codex home does not match";
    EXPECT_EQ(configure(WorkQueueConfiguration{}), held);
    EXPECT_EQ(failureOf(io, queueEngine->command(workQueueCommand::Cancel{uuid(1)}, {})), held);
    EXPECT_EQ(queue.bytes(), bytes);
}

// A queue whose Codex home has an account capped at 80 percent in the routing engine.
class RoutedConfigurationTest : public WorkQueueEngineCommandTest {
public:
    // The configuration the routing engine derives for this home from an empty one. Tests change
    // single fields of it, so that whatever they leave alone equals the current state and is not
    // taken for a change.
    WorkQueueConfiguration derived;

    RoutedConfigurationTest() {
        registerAccount(7, queue.codexHome);
        start();
        derived = run(io, routing->compatibilityConfiguration(WorkQueueConfiguration{}, queue.codexHome));
    }

    // Asks the routing engine directly, so it shows the account budget and not the queue's view of
    // it. An absent cap reads as -1, which no accepted cap can equal.
    double codexCap() {
        return run(io, routing->compatibilityConfiguration(WorkQueueConfiguration{}, queue.codexHome))
            .maximumUsedPercent.value_or(-1);
    }
};

TEST_F(RoutedConfigurationTest, savesExecutionSettingsWithTheDerivedAllowance) {
    ASSERT_EQ(derived.maximumUsedPercent, 80);
    // Has no cap of its own. The absent value is not taken as a request to remove the allowance:
    // the saved configuration carries the derived 80.
    WorkQueueConfiguration paused;
    paused.enabled = true;
    paused.paused = true;
    EXPECT_EQ(configure(paused), "");
    WorkQueueConfiguration expected = derived;
    expected.enabled = true;
    expected.paused = true;
    EXPECT_EQ(configuration(), expected);
    EXPECT_EQ(queue.stored().configuration, expected);
}

TEST_F(RoutedConfigurationTest, refusesAnAllowanceChangedTogetherWithExecutionSettings) {
    WorkQueueConfiguration both = derived;
    // Changes the cap from 80 to 60 and enables the queue in one command. The refusal covers both
    // parts: the budget stays at 80 and no journal is written.
    both.maximumUsedPercent = 60;
    both.enabled = true;
    EXPECT_EQ(configure(both),
              "invalid: Save the account allowance separately before changing task execution settings");
    EXPECT_EQ(codexCap(), 80);
    EXPECT_FALSE(std::filesystem::exists(queue.journalPath));
}

TEST_F(RoutedConfigurationTest, writesAnAllowanceChangeToTheAccountBudgetOnly) {
    // Equals the derived configuration except for the cap, so there is no execution setting to
    // save. The queue still reports 60 afterwards, because it derives the cap from the budget.
    WorkQueueConfiguration capOnly = derived;
    capOnly.maximumUsedPercent = 60;
    EXPECT_EQ(configure(capOnly), "");
    EXPECT_EQ(codexCap(), 60);
    EXPECT_EQ(configuration().maximumUsedPercent, 60);
    EXPECT_FALSE(std::filesystem::exists(queue.journalPath)) << "no queue journal record";
}

TEST(RoutedConfiguration, aPauseLandingDuringAnAllowanceChangeStaysPaused) {
    // The routing engine runs on a loop of its own, so the test decides which of the two commands'
    // waits on it end first: the pause is saved after the allowance change read the configuration
    // and before the re-derived allowance comes back.
    asio::io_context routingIo; // outlives the routing engine that the scene holds
    work::QueueEngineWorld scene;
    // Put in place before scene.start(), so that the queue engine works with this routing engine
    // on its separate loop.
    scene.routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(scene.routingFolder / "routing.json", work::queueOwner()),
        std::nullopt, testing::borrowedFacilities(scene.clock, scene.idSource));
    run(routingIo, scene.routing->discovered(scene.account(7, scene.queue.codexHome), std::nullopt,
                                             AgentCapability{true, "Desktop"}));
    WorkQueueConfiguration capOnly =
        run(routingIo,
            scene.routing->compatibilityConfiguration(WorkQueueConfiguration{}, scene.queue.codexHome));
    capOnly.maximumUsedPercent = 60;
    WorkQueueConfiguration pause;
    pause.paused = true;
    WorkQueueEngine& engine = scene.start();

    // Each drain runs one loop until it has nothing ready, which moves the commands from one wait
    // to the next. The sequence is the test: draining the loops in another order would let one
    // command finish before the other begins, and the overlap would be lost.
    const auto capChange = spawn(scene.io, engine.command(configureCommand(capOnly), {}));
    drain(scene.io); // waits for the derived configuration
    drain(routingIo);
    drain(scene.io); // checked the generation; waits for the budget write
    const auto pausing = spawn(scene.io, engine.command(configureCommand(pause), {}));
    drain(scene.io);  // waits for its own derived configuration, behind the budget write
    drain(routingIo); // the budget write, then the pause's derivation
    drain(scene.io);  // the allowance change reads the configuration; the pause is saved
    drain(routingIo); // the re-derivation
    drain(scene.io);

    // Both commands must have finished before their errors mean anything, so this check ends the
    // test if either is still waiting.
    ASSERT_TRUE(capChange->done && pausing->done);
    EXPECT_FALSE(capChange->error) << work::failureText(capChange->error);
    EXPECT_FALSE(pausing->error) << work::failureText(pausing->error);
    const WorkQueueConfiguration after = run(scene.io, engine.snapshot(0)).configuration;
    // The allowance command was built with paused unset. Had it put back the configuration it read
    // before the pause was saved, the pause would be gone here. The cap of 60 shows that the
    // pause, sent without a cap, did not undo the other command either.
    EXPECT_TRUE(after.paused);
    EXPECT_EQ(after.maximumUsedPercent, 60);
    EXPECT_TRUE(scene.queue.stored().configuration.paused);
}

} // namespace
} // namespace corvane::testing::workQueueEngineCommandTests
