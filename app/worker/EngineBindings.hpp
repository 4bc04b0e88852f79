#pragma once

#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/native/NativeCLIAdapter.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace corvane {

class AccountRoutingEngine;
class ClaudeCodeAccountSource;
class Clock;
class CodexExecutionBackend;
class ExecutableFingerprintCache;

// The closures through which the native command-line adapters and the Claude Code inventory
// probe reach the Codex backend, the session logs, Claude Code and account routing. Each closure
// holds the objects it needs strongly (copies of the shared pointers below, never this object or
// the runtime), keeps no state between calls, runs on its caller's executor and leaves it only at
// its own awaits; blocking work (the session-log stop check, the Claude Code account read) runs on
// `blocking`.
struct EngineBindings {
    std::shared_ptr<CodexExecutionBackend> codex;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<const ClaudeCodeAccountSource> claudeAccounts;
    std::shared_ptr<const Clock> clock;
    boost::asio::any_io_executor blocking;
    // The fingerprints of the executables, the same that the command-line adapters record.
    std::shared_ptr<ExecutableFingerprintCache> fingerprints;

    // The Codex command-line adapter's usage reader (CodexExecutionBackend::nativeUsage).
    NativeCLIAdapter::UsageReader codexNativeUsage() const;
    // The Codex command-line adapter's source check: whether the Codex turn a native run started
    // has stopped, by the session logs of the account's home; false without a conversation or for
    // a run of another executable build.
    NativeCLIAdapter::SourceCheck codexSourceCheck() const;
    // The Claude Code inventory probe's read and publish.
    NativeAccountInventoryProbe::Read claudeAccountRead() const;
    NativeAccountInventoryProbe::Publish claudeAccountPublish() const;
};

} // namespace corvane
