#pragma once

// A worker command runtime with its real engines on files in a temporary home: the real routing
// engine, Codex backend, native adapters and continuation engine, with scripted Codex profiles in
// place of the Codex tool, a Cursor runtime without a backend, a manual clock, and a power
// source, power assertion and desktop session that the test sets. The main thread and the
// engines share one io_context that only the test's thread runs.

#include "app/worker/PolicyChangeBracket.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/power/PowerSource.hpp"
#include "tests/app/FakePowerAssertion.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/app/automation/FakeWorkspace.hpp"
#include "tests/app/runtime/RuntimeFakes.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/storage/codex/CodexHome.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace corvane::testing {

// Mains power as the test sets it; counts how often it was asked.
class SettablePowerSource final : public platform::PowerSource {
public:
    bool isOnACPower() const override {
        ++reads;
        return onAC;
    }
    bool onAC = false;
    mutable int reads = 0;
};

class WorkerRuntimeFixture : public ::testing::Test {
public:
    TemporaryDirectory folder;
    const std::filesystem::path home = folder / "home";
    const AppPaths paths{home / ".local/share/Corvane"};
    testing::ManualClock clock{Date::fromUnixSeconds(1700000000)};
    testing::SequentialIdSource idSource{testing::firstDrawnId};
    asio::io_context io;
    Trace trace;
    std::shared_ptr<FakeCursorRuntime> cursor = std::make_shared<FakeCursorRuntime>(trace);
    ScriptedProfiles profiles;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<SettableSession> session = std::make_shared<SettableSession>();
    std::shared_ptr<FakePowerAssertion> power = std::make_shared<FakePowerAssertion>();
    std::shared_ptr<SettablePowerSource> powerSource = std::make_shared<SettablePowerSource>();
    std::vector<std::filesystem::path> claudeCandidates;
    int retirements = 0;
    // The Codex desktop app in the home, once runCodexApp() installed it.
    std::optional<CodexDesktopHome> codexApp;
    std::shared_ptr<WorkerRuntime> runtime;

    WorkerRuntimeFixture() {
        std::filesystem::create_directories(home / ".codex");
        runtime = WorkerRuntime::create(cursor, services());
    }

    WorkerRuntime::Services services() {
        return WorkerRuntime::Services{
            .main = io.get_executor(),
            .background = io.get_executor(),
            .facilities = borrowedFacilities(clock, idSource, testUser({{"PATH", "/usr/bin:/bin"}})),
            .paths = paths,
            .desktop = settableDesktop(workspace, session, home),
            // The fake desktop runs a Codex desktop app.
            .reach = PlatformReach::mac(),
            .session = session,
            .power = power,
            .powerSource = powerSource,
            .retire = [this]() -> asio::awaitable<void> {
                ++retirements;
                co_return;
            },
            .makeReader = profiles.factory(),
            .claudeCandidates = claudeCandidates,
        };
    }

    std::string codexHome() const { return platform::canonicalPath((home / ".codex").string()); }

    // The supported Codex desktop app, installed in the home with an empty native queue and one
    // stopped desktop chat in its session logs, runs. Before configure(), so that the
    // configuration names its bundle.
    void runCodexApp() {
        codexApp.emplace(CodexDesktopHome::supportedVersion, folder.path());
        const std::filesystem::path rollout =
            home / ".codex/sessions/2025/09/05" / ("rollout-2025-09-05T13-00-00-" + fixtureThread + ".jsonl");
        CodexHome::writeFile(rollout, fixture("desktop-completed.jsonl"));
        CodexHome::setModified(rollout, clock.now());
        workspace->setRunning(std::string(CodexDesktop::bundleIdentifier),
                              {{.pid = FakeCodexDesktop::codexPid, .bundle = codexApp->bundle()}});
    }

    // The default profile as the scripted reader shows it.
    ScriptedReader& profile() { return profiles.at(codexHome()); }

    // A copy of the fake codex tool at "tools/codex", for a profile whose executable must exist.
    std::filesystem::path installCodexTool() const {
        const std::filesystem::path tool = folder / "tools/codex";
        std::filesystem::create_directories(tool.parent_path());
        std::filesystem::copy_file(builtProgram("fake-codex"), tool,
                                   std::filesystem::copy_options::overwrite_existing);
        return tool;
    }

    bool configure(AppSettings settings = {}) { return run(io, runtime->configure(settings)); }

    // A policy change that keeps the native adapters paused, opened and held by its procedure
    // until the gate opens.
    std::shared_ptr<Spawned<WorkerSnapshot>> holdPolicyChange(Gate& gate) {
        std::function<asio::awaitable<WorkerSnapshot>()> held = [&gate]() -> asio::awaitable<WorkerSnapshot> {
            co_await gate.wait();
            WorkerSnapshot answer;
            co_return answer;
        };
        const auto change = spawn(
            io, runtime->commands().inPolicyChange({.native = PolicyChange::NativePause::afterEngine}, held));
        drain(io);
        return change;
    }

    WorkerSnapshot perform(WorkerCommand command) { return run(io, runtime->perform(std::move(command))); }

    // The pause the runtime carries into every configuration: what a configuration that asks for
    // the other one is answered with.
    bool pauseWish() {
        ContinuationConfiguration asked = perform(workerCommand::Snapshot{}).configuration;
        asked.paused = !asked.paused;
        return perform(workerCommand::Configure{asked}).configuration.paused;
    }

    // Changes the configuration through the worker's own configure command.
    WorkerSnapshot reconfigure(const std::function<void(ContinuationConfiguration&)>& change) {
        ContinuationConfiguration configuration = perform(workerCommand::Snapshot{}).configuration;
        change(configuration);
        return perform(workerCommand::Configure{configuration});
    }

    // Automatic resuming as given, with keep-awake on AC.
    void keepAwake(bool enabled) {
        reconfigure([enabled](ContinuationConfiguration& configuration) {
            configuration.keepAwakeOnAC = true;
            configuration.enabled = enabled;
        });
    }

    // The Codex executable that the default profile's reader is made for.
    void useExecutable(const std::filesystem::path& executable) {
        reconfigure([&executable](ContinuationConfiguration& configuration) {
            configuration.executable = executable.string();
        });
    }

    // The text of a command's failure; "(performed)" when there was none.
    static std::string failureText(const std::exception_ptr& failure) {
        if (!failure)
            return "(performed)";
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // The text of the refusal the command meets.
    std::string refusal(WorkerCommand command) {
        std::exception_ptr failure;
        try {
            perform(std::move(command));
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        return failureText(failure);
    }

    void refresh(bool recover = false) { run(io, runtime->refresh(recover)); }

    ContinuationEngine::Flags flags() { return run(io, runtime->engine()->flags()); }

    // Whether another open file description could take the lock now.
    static bool lockFree(const std::filesystem::path& lock) {
        const int descriptor = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (descriptor < 0)
            return true;
        const bool free = ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
        ::close(descriptor);
        return free;
    }
};

} // namespace corvane::testing
