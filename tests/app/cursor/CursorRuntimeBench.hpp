#pragma once

// The Cursor runtime as its tests drive it, all on the test's own loop: the real backend over a
// temporary home whose desktop app is signed in to the account (readers the test sets, a manual
// clock), the real approval engine with a two-second countdown, whose records it collects, a
// scripted terminal and Run-card window, and a desktop without Accessibility.

#include "app/cursor/CursorIntegration.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/sources/CursorDesktopApprovalSource.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "tests/app/automation/DesktopFakes.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/FakeCursorSurface.hpp"
#include "tests/engine/FakeTerminal.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/RecordingLogger.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <variant>

namespace corvane::testing {

class CursorRuntimeBench {
public:
    using Phase = CodexWorkState::Phase;

    // The desktop app signed in to the harness's account, bound, with the desktop chat observed
    // running turn "gen-1" from this process as the app.
    CursorRuntimeBench() { harness.openSignedInDesktop(cursor); }
    ~CursorRuntimeBench() {
        if (runtime)
            run(runtime->stop());
        run(engine->stop());
    }

    CursorIntegration& build() {
        runtime = std::make_unique<CursorIntegration>(CursorIntegration::Services{
            .main = harness.io.get_executor(),
            .pool = harness.io.get_executor(),
            .facilities = harness.facilities(),
            .paths = AppPaths(harness.root.parent_path()),
            .installation = harness.installation,
            .terminal = terminal,
            .desktop = desktop,
            .hooksInstalled =
                [this] {
                    ++hookChecks;
                    return hooksInstalled;
                },
            .approvalSurface =
                [this] {
                    ++surfacesMade;
                    return surface;
                },
            .protectedPlaces = {},
            .readers = harness.readers(),
            .log = log,
            .periodicWork = periodicWork,
        });
        return *runtime;
    }

    // Built, started with approvals on, the account read and nothing paused.
    CursorIntegration& started(bool desktopApprovals) {
        build();
        AppSettings settings;
        settings.cursorApprovalsEnabled = true;
        run(runtime->start(settings, false));
        if (desktopApprovals)
            run(runtime->setDesktopApprovalsEnabled(true, engine));
        return *runtime;
    }

    template <class T>
    T run(asio::awaitable<T> operation) {
        return harness.run(std::move(operation));
    }
    void run(asio::awaitable<void> operation) { harness.run(std::move(operation)); }

    HookDecision decide(const HookRequest& request) {
        return run(runtime->handleHookRequest(request, HookPeer{::getpid()}, engine));
    }

    // The countdown's end: the clock moved past it and one tick of the engine.
    void finishCountdown() {
        harness.clock->advance(2.5);
        run(engine->tick());
    }

    // Whether a prompt counts down in the engine.
    bool counting() {
        const EngineSnapshot snapshot = run(engine->snapshot());
        return std::ranges::any_of(snapshot.prompts, [](const LivePrompt& live) {
            return std::holds_alternative<promptPhase::Counting>(live.phase);
        });
    }

    std::size_t pending() { return run(runtime->desktopApprovals()->pendingCount()); }

    CursorHome cursor;
    CursorBackendHarness harness;
    std::shared_ptr<ApprovalEngine> engine = ApprovalEngine::create(
        harness.io.get_executor(), {.countdown = 2, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
        harness.facilities());
    // Every prompt the engine recorded, as it finished.
    std::shared_ptr<Collected<ActivityEntry>> activity = collect(harness.io, run(engine->finished()));
    std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>();
    std::shared_ptr<FakeCursorSurface> surface = std::make_shared<FakeCursorSurface>();
    std::shared_ptr<CursorDesktopFacilities> desktop =
        std::make_shared<CursorDesktopFacilities>(CursorDesktopFacilities{
            .accessibility = std::make_shared<platform::UnavailableAccessibility>(),
            .workspace = std::make_shared<FakeWorkspace>(),
            .session = std::make_shared<SettableSession>(),
            .idle = std::make_shared<SettableIdle>(),
            .windowList = std::make_shared<platform::EmptyWindowList>(),
            .clock = harness.clock,
        });
    int hookChecks = 0;
    bool hooksInstalled = true;
    int surfacesMade = 0;
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    // The program's loop the refresh joins; the runtime keeps its own while none is set.
    std::shared_ptr<PeriodicLoop> periodicWork;
    std::unique_ptr<CursorIntegration> runtime;
};

} // namespace corvane::testing
