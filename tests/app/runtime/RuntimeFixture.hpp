/*
 * Builds an AppRuntime out of fakes and lets a test drive it on a single thread. A test first sets
 * the members and saves any settings, because create() reads them while it builds the environment
 * and the parts; startRuntime() then creates, starts and drains. The same members stay reachable
 * afterwards, so a test changes a fake or reads its records while the runtime is using it.
 * TearDown() shuts down whatever is held in the runtime member.
 */
#pragma once

#include "app/runtime/AppRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "domain/json/Codec.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookSource.hpp"
#include "storage/SettingsStore.hpp"
#include "tests/app/AppTestSupport.hpp"
#include "tests/app/FakePowerAssertion.hpp"
#include "tests/app/runtime/RuntimeFakes.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/FakeTerminal.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/FakeUserDefaults.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

// A runtime over a temporary support folder, in-memory preferences, a manual clock and stand-ins
// for the parts that other subsystems provide; main thread and engines share one io_context that
// the test drains.
namespace corvane::testing {

struct RuntimeFixture : ::testing::Test {
    TemporaryDirectory folder;
    asio::io_context io;
    std::shared_ptr<testing::ManualClock> clock = std::make_shared<testing::ManualClock>(Date{10000});
    std::shared_ptr<testing::SequentialIdSource> idSource =
        std::make_shared<testing::SequentialIdSource>(testing::firstDrawnId);
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<FakeDesktopSession> desktop = std::make_shared<FakeDesktopSession>();
    bool scriptRunning = false;
    int scriptChecks = 0; // how often the runtime asked whether another approval script runs
    // Declared ahead of the fakes because members are initialised in declaration order and their
    // constructors receive it.
    Trace trace;
    std::shared_ptr<FakeCodexRuntime> codex = std::make_shared<FakeCodexRuntime>(trace);
    std::shared_ptr<FakeCursorRuntime> cursor = std::make_shared<FakeCursorRuntime>(trace);
    std::shared_ptr<FakeContinuationCoordinator> continuation =
        std::make_shared<FakeContinuationCoordinator>(trace);
    // Null unless a test assigns it before create(), which then passes a null iTerm part.
    std::shared_ptr<FakeTerminal> terminal;
    // Read when the runtime asks for its control server, so a value set after that has no effect
    // on the server already built.
    std::optional<std::string> controlFailure;
    AppRuntime::ControlHandler controlHandler; // the handler the runtime gave its control server
    bool withCodex = true;                     // false: the application runs without the worker runtime
    std::shared_ptr<RecordingLogger> appLog = std::make_shared<RecordingLogger>();
    // Declared last, so the fixture lets go of it first, while the objects its callbacks reach
    // through the fixture still exist.
    std::shared_ptr<AppRuntime> runtime;

    AppPaths paths() const { return AppPaths(folder / "support"); }

    AppRuntime::Environment environment() {
        const auto cursorFolder = folder / "cursor";
        const auto backup = folder / "support" / "cursor" / "hooks-before-install.json";
        return AppRuntime::Environment{
            .locations = {paths(), folder / "claude" / "settings.json", folder / "bundle" / "corvane-hook"},
            .cursorHooks = [cursorFolder, backup] { return CursorHookInstaller(cursorFolder, backup); },
            .defaults = defaults,
            .facilities = {.clock = clock, .ids = idSource, .user = testing::testUser()},
            .desktop = desktop,
            .power = std::make_shared<FakePowerAssertion>(),
            .scriptRunning =
                [this] {
                    // The callback reads the fixture itself, so a test can flip scriptRunning on a
                    // live runtime and the next check sees it.
                    ++scriptChecks;
                    return scriptRunning;
                },
            .appLog = appLog,
            .hooksLog = std::make_shared<RecordingLogger>(),
            .persistenceLog = std::make_shared<RecordingLogger>(),
            .automation = {.check = [](std::string_view, bool) { return AutomationPermission::unknown; },
                           .openPrivacySettings = [] {}},
        };
    }

    // Saves the settings as an earlier run would have left them; without a value nothing is saved.
    void save(const std::string& settingsJSON) {
        // The text goes in as given, without being decoded here, under the same key that
        // savedSettings() reads back.
        defaults->values[std::string(SettingsStore::key)] = settingsJSON;
    }

    // With withParts false the runtime gets default-constructed parts and none of the fakes. The
    // result is not stored in the runtime member, so TearDown() does not shut down a runtime that
    // a test keeps elsewhere.
    std::shared_ptr<AppRuntime> create(bool withParts = true) {
        AppRuntime::Parts parts;
        if (withParts) {
            parts = AppRuntime::Parts{.iTerm = terminal,
                                      .cursor = cursor,
                                      .codex = withCodex ? codex : nullptr,
                                      .continuation = continuation,
                                      .controlServer = [this](const std::filesystem::path& socket,
                                                              AppRuntime::ControlHandler handler)
                                          -> std::unique_ptr<ControlEndpoint> {
                                          EXPECT_EQ(socket, paths().controlSocket());
                                          // Kept so that a test can call the handler directly,
                                          // without a socket; it is empty until the runtime has
                                          // asked for its control server.
                                          controlHandler = std::move(handler);
                                          return std::make_unique<FakeControlServer>(trace, controlFailure);
                                      }};
        }
        auto created =
            AppRuntime::create(io.get_executor(), io.get_executor(), environment(), std::move(parts));
        // The engine exists only once the runtime does, so the fake is given it here and not in
        // its constructor.
        codex->engine = created->engine();
        return created;
    }

    void startRuntime() {
        runtime = create();
        runtime->start();
        drain(io);
    }

    void TearDown() override {
        // Shutdown is asynchronous and needs the io_context to be driven to its end; a test that
        // never set a runtime skips it.
        if (runtime)
            run(io, runtime->shutdown());
    }

    // Asks the engine for a fresh snapshot by driving the io_context, so other queued work may run
    // too. Needs a runtime; a source the snapshot does not list gives no value.
    std::optional<SourceHealth> health(const SourceID& source) {
        const EngineSnapshot snapshot = run(io, runtime->engine()->snapshot());
        const auto found = snapshot.sources.find(source);
        if (found == snapshot.sources.end())
            return std::nullopt;
        return found->second;
    }

    // Decodes what reached the preferences and not what the runtime holds in memory, so it shows
    // whether a change was really saved.
    std::optional<AppSettings> savedSettings() const {
        const auto data = defaults->data(SettingsStore::key);
        if (!data)
            return std::nullopt;
        return json::decodeText<AppSettings>(*data);
    }
};

} // namespace corvane::testing
