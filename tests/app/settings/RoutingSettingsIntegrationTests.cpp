// The account routing settings and the connection editor over the real continuation coordinator
// and the real worker command runtime, with its routing engine on files in a temporary home: what
// the page shows after each change is what the runtime and the engine made of it.
#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/ExecutionConnectionEditor.hpp"
#include "domain/core/PlatformWording.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::routingSettingsIntegrationTests {
namespace {

using testing::drain;
using testing::run;

struct RoutingSettingsIntegrationTest : testing::WorkerRuntimeFixture {
    // While set, a command waits at this gate before it reaches the runtime.
    std::shared_ptr<testing::Gate> held;
    std::shared_ptr<WorkerContinuationCoordinator> coordinator = WorkerContinuationCoordinator::create(
        io.get_executor(), io.get_executor(),
        [this, real = WorkerContinuationCoordinator::performingThrough(runtime)](WorkerCommand command) {
            return performAfterGate(held, real, std::move(command));
        });
    std::optional<SetupSection> focused;
    std::shared_ptr<AccountRoutingSettings> settings = AccountRoutingSettings::create(
        io.get_executor(), coordinator,
        {[this] { return focused; }, [this](std::optional<SetupSection> section) { focused = section; }});

    RoutingSettingsIntegrationTest() { configure(); }
    ~RoutingSettingsIntegrationTest() override {
        coordinator->stop();
        drain(io);
    }

    static asio::awaitable<WorkerSnapshot> performAfterGate(std::shared_ptr<testing::Gate> gate,
                                                            WorkerContinuationCoordinator::Transport real,
                                                            WorkerCommand command) {
        if (gate)
            co_await gate->wait();
        asio::awaitable<WorkerSnapshot> performed = real(std::move(command));
        co_return co_await std::move(performed);
    }

    // A Codex desktop context registered in the routing engine, as the page's latest snapshot
    // holds it.
    AccountContext registeredContext() {
        AccountContext discovered = samples::account(1);
        discovered.name = "Desktop";
        discovered.owner = ::getuid();
        discovered.surfaces = {AgentExecutionSurface::desktop};
        const Uuid id = run(io, runtime->routing()->discovered(discovered, std::nullopt, {}));
        return publishedContext(id);
    }
    AccountContext publishedContext(const Uuid& id) {
        run(io, coordinator->refresh());
        const RoutingSnapshot routing = settings->routing();
        const auto found = std::ranges::find(routing.accounts, id, &AccountContext::id);
        EXPECT_NE(found, routing.accounts.end());
        return found == routing.accounts.end() ? AccountContext{} : *found;
    }
};

TEST_F(RoutingSettingsIntegrationTest,
       AConnectionChangeIsSavedByTheEngineAndAReviewedCheckMeetsTheReleaseScope) {
    const AccountContext registered = registeredContext();
    const auto editor = ExecutionConnectionEditor::create(io.get_executor(), registered,
                                                          AgentExecutionSurface::desktop, coordinator);

    // The label goes as typed; the engine stores it trimmed.
    editor->name().set("  Work  ");
    editor->submitName();
    EXPECT_EQ(editor->result().get(), "Saving…");
    drain(io);
    EXPECT_EQ(editor->result().get(), "Saved");
    EXPECT_FALSE(editor->busy().get());
    EXPECT_EQ(publishedContext(registered.id).name, "Work");

    // The command-line check needs the command-line surface, which the runtime adds first.
    editor->setCommandLine(true);
    drain(io);
    ASSERT_EQ(editor->result().get(), "Saved");
    editor->setAccount(publishedContext(registered.id));
    EXPECT_EQ(
        editor->account().get().surfaces,
        (std::vector<AgentExecutionSurface>{AgentExecutionSurface::desktop, AgentExecutionSurface::cli}));
    ASSERT_TRUE(editor->canReviewCLICheck());
    editor->reviewCLICheck();
    editor->runReviewedCheck();
    EXPECT_TRUE(editor->busy().get());
    drain(io);
    EXPECT_EQ(editor->result().get(), "Work distribution and Cursor auto-resume are not available in v1");
    EXPECT_FALSE(editor->busy().get());
}

TEST_F(RoutingSettingsIntegrationTest, ARegistrationInFlightKeepsTheReleaseOfAStoppedTurnOutAndThenFails) {
    settings->profileRoot().set("~/.codex");
    settings->profileApp().set("/y");
    EXPECT_FALSE(settings->canRegister());
    settings->registerCodexSignIn();
    drain(io);
    EXPECT_EQ(settings->result().get(), std::nullopt) << "nothing was sent";

    // The registration waits on its way to the runtime, with the coordinator's command in flight.
    held = std::make_shared<testing::Gate>();
    settings->profileRoot().set("/x");
    ASSERT_TRUE(settings->canRegister());
    settings->registerCodexSignIn();
    drain(io);
    ASSERT_TRUE(coordinator->commandInFlight().get());
    EXPECT_TRUE(settings->busy().get());

    // The release bypasses the page's busy flag and meets the coordinator's.
    ContinuationAction stopped;
    stopped.id = platform::randomUuid();
    settings->reviewStoppedTurn(stopped);
    settings->releaseStoppedTurn();
    drain(io);
    EXPECT_EQ(settings->result().get(), std::string(WorkerContinuationCoordinator::busyMessage));
    EXPECT_TRUE(settings->busy().get());
    EXPECT_EQ(settings->resolvingContinuation().get(), std::nullopt);

    held->open();
    drain(io);
    EXPECT_FALSE(settings->busy().get());
    const std::string prefix = "Couldn’t save: ";
    const std::string result = settings->result().get().value_or("");
    ASSERT_TRUE(result.starts_with(prefix)) << result;
    EXPECT_EQ(result.substr(prefix.size()),
              platformText("Choose the Codex or ChatGPT app, or its bundled codex "
                           "CLI file. The app's MacOS launcher is not the Codex CLI."));
}

} // namespace
} // namespace corvane::routingSettingsIntegrationTests
