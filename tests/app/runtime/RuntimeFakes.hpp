/*
 * Records the calls the runtime makes to the worker, the Cursor runtime, the continuation
 * coordinator and the control endpoint in one `Trace`, so their relative order can be compared as
 * plain strings. The fakes hold that trace by reference, so it must outlive them. Tests steer them
 * through public fields set before the call, and through `Gate`, which suspends a call until the
 * test lets it go on. Many coroutines pass through `hop()`, so a caller that forgets to wait for
 * one shows up as a changed order. The desktop session is different: it writes no trace but keeps
 * the callbacks it is given and calls them on request.
 */
#pragma once

#include "app/CodexRuntime.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/runtime/ControlEndpoint.hpp"
#include "domain/core/Error.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "platform/session/DesktopSession.hpp"
#include "tests/app/cursor/NullCursorRuntime.hpp"
#include "tests/support/CountedHandle.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Stand-ins for the parts of the application that other subsystems provide: each writes what it
// is asked into one shared trace, so that tests see the order in which the runtime drives them.
namespace corvane::testing {

namespace asio = boost::asio;

using Trace = std::vector<std::string>;

// Continues on the caller's executor after other ready work, as a call into another object does.
inline asio::awaitable<void> hop() {
    // Posting puts the continuation behind work already queued, so the caller is really suspended.
    // Returning directly would hide mistakes in ordering.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

inline std::string text(bool value) {
    return value ? "true" : "false";
}

// "paused" or "running": the engine's pause state at the moment of a call.
inline asio::awaitable<std::string> enginePause(const std::shared_ptr<ApprovalEngine>& engine) {
    // The answer comes through the engine and may take several turns of the loop. A trace entry
    // built from it is therefore written when the answer arrives, not when the call begins.
    const EngineSnapshot snapshot = co_await engine->snapshot();
    co_return isPaused(snapshot.pause) ? "paused" : "running";
}

// Holds the awaiting coroutine until the test opens it.
class Gate {
public:
    // Returns at once if the gate is already open, so `open()` may come before or after `wait()`.
    // There is room for one waiter: a second one would replace the first, which would then not be
    // resumed.
    asio::awaitable<void> wait() {
        if (open_)
            co_return;
        // Turns a stored completion handler into something a coroutine can await: the coroutine
        // stays suspended until the handler is called.
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this](auto handler) {
                // Fetched before the handler is moved into the closure, because the executor is
                // found through the handler.
                auto executor = asio::get_associated_executor(handler);
                waiter_.emplace([executor, handler = std::move(handler)]() mutable {
                    // Resumes the coroutine from the event loop instead of inside `open()`, so a
                    // test has to drain after opening the gate.
                    asio::post(executor, std::move(handler));
                });
            },
            asio::use_awaitable);
    }
    void open() {
        // The gate stays open from here on, and later calls of `wait()` pass straight through.
        open_ = true;
        if (waiter_) {
            // Takes the handler out and empties the slot before calling it, so `waiting()` is
            // already false when the coroutine goes on. A completion handler can be called once,
            // hence the moves.
            auto resume = std::move(*waiter_);
            waiter_.reset();
            std::move(resume)();
        }
    }
    // True just while a coroutine is suspended here; tests assert it to be sure that the held step
    // was reached.
    bool waiting() const { return waiter_.has_value(); }

private:
    bool open_ = false;
    std::optional<asio::any_completion_handler<void()>> waiter_;
};

class FakeCodexRuntime final : public CodexRuntime {
public:
    explicit FakeCodexRuntime(Trace& trace)
        : trace_(trace) {}

    // Writes its entry, waits at the gate if told to, then fails or succeeds. The settings passed
    // in are ignored.
    asio::awaitable<bool> configure(AppSettings) override {
        trace_.push_back("codex.configure, engine " + co_await enginePause(engine));
        if (holdConfigure)
            co_await configureGate.wait();
        co_await hop();
        // The failure is not used up: every attempt fails until the test resets it. `configured`
        // stays false meanwhile, so `needsConfiguration()` keeps asking for a retry.
        if (configureFailure) {
            Error failure(*configureFailure);
            if (configureFailureFile)
                failure.showFile(*configureFailureFile);
            throw failure;
        }
        configured = true;
        // Stands for the pause state in the worker's journal; the runtime adopts it when its own
        // settings have none.
        co_return journalPaused;
    }
    asio::awaitable<void> start(bool controlAvailable) override {
        trace_.push_back("codex.start(" + text(controlAvailable) + ")");
        co_await hop();
    }
    asio::awaitable<void> stop() override {
        trace_.push_back("codex.stop");
        co_await hop();
    }
    asio::awaitable<WorkerSnapshot> run(WorkerCommandRoute route) override {
        // Refers into `route`, which was taken by value and so lives in the coroutine's frame
        // across the suspension below.
        const WorkerCommand& command = route.command;
        performed.push_back(command);
        // A pause is spelled out with its value; other commands share one entry and can be told
        // apart through `performed`.
        if (const auto* pause = std::get_if<workerCommand::Pause>(&command))
            trace_.push_back("codex.pause(" + text(pause->paused) + ")");
        else
            trace_.push_back("codex.perform");
        co_await hop();
        co_return WorkerSnapshot{};
    }
    void setDesiredCursorRecovery(bool desired) override {
        trace_.push_back("codex.desiredCursorRecovery(" + text(desired) + ")");
    }
    bool needsConfiguration() const override { return !configured; }
    ChangeSignal& summaryChanged() override { return summary; }

    // Has to be set before `configure` runs, which asks this engine for its pause state.
    std::shared_ptr<ApprovalEngine> engine;
    std::vector<WorkerCommand> performed; // every command, in the order performed
    bool journalPaused = false;
    std::optional<std::string> configureFailure;
    // Has an effect only together with `configureFailure`.
    std::optional<std::filesystem::path> configureFailureFile; // the file the failure names
    bool holdConfigure = false;
    Gate configureGate;
    // Set by a successful `configure`; a test may clear it to make the worker ask for
    // configuration again.
    bool configured = false;
    ChangeSignal summary; // what the test tells as a changed summary

private:
    Trace& trace_;
};

// Overrides the calls the tests follow and leaves the rest to `NullCursorRuntime`.
class FakeCursorRuntime final : public NullCursorRuntime {
public:
    explicit FakeCursorRuntime(Trace& trace)
        : trace_(trace) {}

    asio::awaitable<void> start(AppSettings, bool paused) override {
        trace_.push_back("cursor.start(" + text(paused) + ")");
        co_await hop();
    }
    asio::awaitable<void> stop() override {
        trace_.push_back("cursor.stop");
        co_await hop();
    }
    asio::awaitable<void> setPaused(bool paused) override {
        trace_.push_back("cursor.setPaused(" + text(paused) + ")");
        co_await hop();
    }
    asio::awaitable<void> setDesktopApprovalsEnabled(bool enabled,
                                                     std::shared_ptr<ApprovalEngine> engine) override {
        // The engine's state is fetched as part of the entry, which shows whether the saved pause
        // was in force before sources started.
        trace_.push_back("cursor.desktopApprovals(" + text(enabled) + "), engine " +
                         co_await enginePause(engine));
    }
    void setApprovalsEnabled(bool enabled) override {
        trace_.push_back("cursor.approvals(" + text(enabled) + ")");
    }
    // Answers without consulting the engine, so an `allow` together with this entry shows that the
    // request came here.
    asio::awaitable<HookDecision> handleHookRequest(HookRequest, HookPeer,
                                                    std::shared_ptr<ApprovalEngine>) override {
        trace_.push_back("cursor.hook");
        co_return HookDecision::allow;
    }
    std::shared_ptr<CursorExecutionBackend> backend() const override { return givenBackend; }
    bool desktopApprovalsActive() const override { return approvalsActive; }
    asio::awaitable<CursorSnapshot> snapshot() override {
        trace_.push_back("cursor.snapshot");
        co_return CursorSnapshot{};
    }
    asio::awaitable<void> inspectDesktopCreation(CursorTargetReference,
                                                 std::optional<CursorDesktopCreation::SetupAction>) override {
        trace_.push_back("cursor.inspectDesktopCreation");
        co_return;
    }
    asio::awaitable<void> qualifyDesktopApproval(std::string) override {
        trace_.push_back("cursor.qualifyDesktopApproval");
        co_return;
    }
    asio::awaitable<void> qualifyCurrentDesktopApproval() override {
        trace_.push_back("cursor.qualifyCurrentDesktopApproval");
        co_return;
    }

    // What backend() and desktopApprovalsActive() answer: no backend and no approvals unless a
    // test gives them.
    std::shared_ptr<CursorExecutionBackend> givenBackend;
    bool approvalsActive = false;

private:
    Trace& trace_;
};

// Writes down what it is asked and also keeps real published values, so parts that watch the
// connection or the issue see the changes a test causes.
class FakeContinuationCoordinator final : public ContinuationCoordinator {
public:
    explicit FakeContinuationCoordinator(Trace& trace)
        : trace_(trace) {}

    void start(bool enabled, std::int64_t retryMinutes, std::int64_t countdownSeconds) override {
        trace_.push_back("continuation.start(" + text(enabled) + ", " + std::to_string(retryMinutes) + ", " +
                         std::to_string(countdownSeconds) + ")");
    }
    // Leaves no entry, so expected traces do not depend on who is watching.
    void setWatched(Watcher, bool) override {}
    void workerChanged() override { trace_.push_back("continuation.workerChanged"); }
    void stop() override { trace_.push_back("continuation.stop"); }
    asio::awaitable<void> refresh() override {
        trace_.push_back("continuation.refresh");
        co_return;
    }
    void setConnected(bool connected) override {
        trace_.push_back("continuation.connected(" + text(connected) + ")");
        connected_.set(connected);
    }
    void setMonitorIssue(std::optional<std::string> issue) override {
        // An absent issue is written as "none". The text is read here before the next line moves
        // it away.
        trace_.push_back("continuation.issue(" + issue.value_or("none") + ")");
        monitorIssue_.set(std::move(issue));
    }
    asio::awaitable<void> send(WorkerCommand) override {
        trace_.push_back("continuation.send");
        co_return;
    }
    void discover() override { trace_.push_back("continuation.discover"); }
    asio::awaitable<void> loadTaskHistory() override {
        trace_.push_back("continuation.loadTaskHistory");
        co_return;
    }
    void expedite(Uuid action) override { trace_.push_back("continuation.expedite(" + action.text() + ")"); }
    void cancel(Uuid action) override { trace_.push_back("continuation.cancel(" + action.text() + ")"); }
    const Published<std::optional<WorkerSnapshot>>& snapshot() const override { return snapshot_; }
    const ContinuationSummary& summary() const override { return summary_; }
    const Published<bool>& connected() const override { return connected_; }
    const Published<std::optional<std::string>>& monitorIssue() const override { return monitorIssue_; }
    const Published<bool>& commandInFlight() const override { return commandInFlight_; }

    // Publishes a snapshot as a reply of the worker would, its summary first.
    void publish(WorkerSnapshot snapshot) {
        // Has to come before the snapshot is moved from below. It also means that whoever reacts
        // to the new snapshot finds the matching summary.
        summary_ = ContinuationSummary::of(snapshot);
        snapshot_.set(std::move(snapshot));
        connected_.set(true);
    }

private:
    Trace& trace_;
    ContinuationSummary summary_;
    Published<std::optional<WorkerSnapshot>> snapshot_{std::nullopt};
    Published<bool> connected_{false};
    Published<std::optional<std::string>> monitorIssue_{std::nullopt};
    Published<bool> commandInFlight_{false};
};

// An endpoint that opens no socket. Given a failure text, its `start` throws it.
class FakeControlServer final : public ControlEndpoint {
public:
    FakeControlServer(Trace& trace, std::optional<std::string> failure)
        : trace_(trace)
        , failure_(std::move(failure)) {}

    void start() override {
        // Written before the throw, so a failed start appears in the trace too and its place in
        // the order can be checked.
        trace_.push_back("control.start");
        if (failure_)
            throw Error(*failure_);
    }
    void stop() override { trace_.push_back("control.stop"); }
    asio::awaitable<void> stopAndWait() override {
        trace_.push_back("control.stopAndWait");
        co_await hop();
    }

private:
    Trace& trace_;
    std::optional<std::string> failure_;
};

// A session whose sleep and wake the test announces.
class FakeDesktopSession final : public platform::DesktopSession {
public:
    platform::DesktopSessionState state() const override { return {true, true, false, std::nullopt}; }

    std::unique_ptr<Observation> observeSleepAndWake(std::function<void()> willSleep,
                                                     std::function<void()> didWake) override {
        // The callbacks are kept in the order of registration and stay in the list; the returned
        // handle affects only the count that `observing()` reads.
        observers.push_back({std::move(willSleep), std::move(didWake)});
        return std::make_unique<CountedHandle<Observation>>(live);
    }

    // Calls the callbacks directly on the test's thread; what they set going in the runtime still
    // needs a drain.
    void sleep() const {
        for (const auto& observer : observers)
            observer.first();
    }
    void wake() const {
        for (const auto& observer : observers)
            observer.second();
    }
    int observing() const { return *live; }

    std::vector<std::pair<std::function<void()>, std::function<void()>>> observers;

private:
    // Shared with the handles given out, so the count stays valid for a handle that outlives this
    // session.
    std::shared_ptr<int> live = std::make_shared<int>(0);
};

} // namespace corvane::testing
