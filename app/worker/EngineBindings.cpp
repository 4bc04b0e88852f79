/*
 * Builds the callables through which the native command-line adapter and the account inventory
 * probe reach the Codex backend, the session logs, the Claude Code account and the routing engine.
 * The callables copy the members they need instead of capturing `this`, so they do not depend on
 * the bindings object outliving them. Building one reads nothing; the work starts when it is
 * called.
 */
#include "app/worker/EngineBindings.hpp"

#include "domain/core/Clock.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/native/ClaudeCodeInventory.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <filesystem>
#include <utility>

namespace corvane {
namespace {

using boost::asio::awaitable;

// Takes its arguments by value, so they live in this coroutine's own frame and stay valid while
// the check waits for the blocking executor.
awaitable<bool> bindingSourceCheck(boost::asio::any_io_executor blocking, std::shared_ptr<const Clock> clock,
                                   std::shared_ptr<ExecutableFingerprintCache> fingerprints,
                                   NativeSessionRecord session, NativeRunRecord run) {
    if (!session.nativeConversationID)
        co_return false;
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice. The
    // executable is fingerprinted off the caller's executor too.
    auto check = [clock, fingerprints = std::move(fingerprints),
                  executable = session.account.launchExecutable(), root = session.account.dataRoot,
                  conversation = *session.nativeConversationID, workspace = session.target.workspace,
                  run = std::move(run)]() -> awaitable<bool> {
        if (fingerprints->codex(executable) != run.executableFingerprint)
            co_return false;
        const CodexSessionLogs logs{std::filesystem::path(root)};
        // The clock is read when the check really runs, so time spent waiting for the blocking
        // executor is counted.
        co_return logs.ownedCLITurnStopped(conversation, workspace, run.message, run.date, clock->now());
    };
    co_return co_await runOn(blocking, std::move(check));
}

} // namespace

NativeCLIAdapter::UsageReader EngineBindings::codexNativeUsage() const {
    return [codex = codex](AccountContext account) { return codex->nativeUsage(std::move(account)); };
}

NativeCLIAdapter::SourceCheck EngineBindings::codexSourceCheck() const {
    return [blocking = blocking, clock = clock, fingerprints = fingerprints](NativeSessionRecord session,
                                                                             NativeRunRecord run) {
        // The captures are copied because one callable may be asked about many runs; the session
        // and the run belong to this call alone and are moved on.
        return bindingSourceCheck(blocking, clock, fingerprints, std::move(session), std::move(run));
    };
}

NativeAccountInventoryProbe::Read EngineBindings::claudeAccountRead() const {
    return [blocking = blocking, source = claudeAccounts] { return readClaudeCodeAccount(blocking, source); };
}

NativeAccountInventoryProbe::Publish EngineBindings::claudeAccountPublish() const {
    return [routing = routing](AccountContext account) -> awaitable<void> {
        // The routing engine is held for the call's whole length.
        const std::shared_ptr<AccountRoutingEngine> held = routing;
        // The callee is given the engine itself, not a shared pointer, so `held` in this frame has
        // to outlast the await.
        co_await publishClaudeCodeAccount(*held, std::move(account));
    };
}

} // namespace corvane
