#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkAllowance.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/native/NativeCLIAdapter.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class AccountRoutingEngine;
class ClaudeCodeAccountSource;
class Clock;
class CursorExecutionBackend;
class NativeExecutionRegistry;
class ReaderPool;

// The closures through which the worker's engines reach Codex, Cursor, the native command-line
// sessions and account routing. Each closure holds the objects it needs strongly (copies of the
// shared pointers below, never this object or the runtime), keeps no state between calls, runs on
// its caller's executor and leaves it only at its own awaits; blocking work (the session-log stop
// check, the Claude Code account read) runs on `blocking`.
//
// A chat key is routed by its kind, always tested in this order: a native session reference
// ("agent:" text) goes to the native registry, a Cursor key to the Cursor backend, anything else
// (a Codex chat id or an account-scoped "codex-context:" key) to the reader pool. Every automatic
// message is bound to exactly one admitted account.
struct EngineBindings {
    // Binds an automatic delivery to one admitted account context: (target, fresh allowance,
    // message) to the admitted context's id.
    using DeliveryAccountCheck =
        std::function<boost::asio::awaitable<Uuid>(WorkTarget, WorkAllowance, std::optional<std::string>)>;

    std::shared_ptr<ReaderPool> pool;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<NativeExecutionRegistry> registry;
    std::shared_ptr<CursorExecutionBackend> cursor; // absent without the Cursor integration
    std::shared_ptr<const ClaudeCodeAccountSource> claudeAccounts;
    std::shared_ptr<const Clock> clock;
    boost::asio::any_io_executor blocking;
    // Fixed when the engines were built.
    ContinuationConfiguration continuation;
    WorkQueueConfiguration workQueue;

    // The Codex command-line adapter's usage reader: the account's allowance read through its
    // profile, checked to still be that account ("Native account changed"), then registered.
    NativeCLIAdapter::UsageReader codexNativeUsage() const;
    // The Codex command-line adapter's source check: whether the Codex turn a native run started
    // has stopped, by the session logs of the account's home; false without a conversation or for
    // a run of another executable build.
    NativeCLIAdapter::SourceCheck codexSourceCheck() const;
    // The Claude Code inventory probe's read and publish.
    NativeAccountInventoryProbe::Read claudeAccountRead() const;
    NativeAccountInventoryProbe::Publish claudeAccountPublish() const;

    // The continuation engine's closures.
    ContinuationEngine::Scan continuationScan() const;
    ContinuationEngine::Read continuationRead() const;
    ContinuationEngine::Queue continuationQueue() const;
    ContinuationEngine::Prepare continuationPrepare() const;
    ContinuationEngine::Admit continuationAdmit() const;
    DeliveryAccountCheck deliveryAccountCheck() const;

    // Whether the account's Codex desktop delivery is qualified for its current executable build.
    // Throws what ExecutableFingerprint::codex throws.
    static AgentCapability desktopDeliveryCapability(const std::optional<AccountContext>& account);
};

} // namespace corvane
