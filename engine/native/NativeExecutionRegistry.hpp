#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/work/WorkReport.hpp"
#include "networking/native/NativeAgentAdapter.hpp"
#include "platform/async/Actor.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class NativeCLIAdapter;

// The one entry point to native sessions for the rest of the system. Callers hold a session's
// NativeSessionReference (the native case of a conversation reference, which each caller's visit
// hands here) or an account id; the registry finds the adapter of the product and the routing
// engine's account under that id, checks that the two belong together and forwards the
// operation. What only the command-line adapters offer (qualification, holds, stop confirmation,
// reports) goes to the command-line adapter of the product.
//
// An actor whose fields never change after construction, so its operations interleave freely
// while they await the routing engine or the adapters; each adapter serialises its own state.
// The account is read from the routing engine's current snapshot at every call, so a removed
// account stops resolving at once. Its own refusals are Refusal (unavailable); the
// adapters' failures pass through unchanged.
class NativeExecutionRegistry final : public Actor {
public:
    // Throws std::invalid_argument when two adapters share a product. `routing` must outlive the
    // registry; a command-line adapter is normally given in both lists.
    NativeExecutionRegistry(const asio::any_io_executor& executor, AccountRoutingEngine& routing,
                            std::vector<std::shared_ptr<NativeAgentAdapter>> adapters,
                            std::vector<std::shared_ptr<NativeCLIAdapter>> cli);

    // Each session operation serves only a session of a product and account it knows; a session
    // of any other is Refusal (unavailable).
    asio::awaitable<WorkTarget> target(NativeSessionReference session);
    // The adapter's observation, with the thread's phase text and final response filled from it.
    asio::awaitable<CodexWorkState> observe(NativeSessionReference session);
    asio::awaitable<WorkAllowance> allowance(NativeSessionReference session);
    // A command-line adapter's readiness of the session; for another adapter the usage capability
    // while delivery is qualified, else the unqualified delivery reason.
    asio::awaitable<AgentCapability> readiness(NativeSessionReference session);
    asio::awaitable<bool> sourceStopped(NativeSessionReference session);
    asio::awaitable<void> deliver(NativeSessionReference session, std::string message, Uuid runID);
    // Reserves a command-line session of the account in the workspace.
    asio::awaitable<WorkTarget> prepare(Uuid accountID, std::string workspace, Uuid reservationID);
    // Starts a qualification of the account with its product's command-line adapter; refused
    // while any qualification hold stands, of any product.
    asio::awaitable<void> qualify(Uuid accountID, std::string workspace);
    asio::awaitable<std::vector<NativeQualificationHold>> qualificationHolds();
    // Throws DataFault (invalid) for a session of a product without command-line adapter; the
    // adapter's refusals pass through.
    asio::awaitable<void> confirmStopped(NativeSessionReference session, Uuid runID);
    // The threads of every session of every account the adapters serve, skipping what fails;
    // then the command-line adapters reconcile their qualifications, failures ignored.
    asio::awaitable<std::vector<CodexThreadState>> discover();
    asio::awaitable<void> setPaused(bool paused);
    asio::awaitable<void> shutdown();
    // The command-line adapters' reports; an adapter that fails contributes nothing.
    asio::awaitable<std::vector<WorkReport>> pendingReports();
    // Hands the report to its session's command-line adapter; a report of no native command-line
    // session is ignored.
    asio::awaitable<void> acknowledge(WorkReport report);

private:
    struct Resolved {
        std::shared_ptr<NativeAgentAdapter> adapter;
        AccountContext account;
    };

    // The adapter and account of the session; Refusal (unavailable) when either is missing.
    asio::awaitable<Resolved> resolve(const NativeSessionReference& session);
    asio::awaitable<std::optional<AccountContext>> account(const Uuid& accountID);
    std::shared_ptr<NativeAgentAdapter> adapterFor(AgentProduct product) const;
    std::shared_ptr<NativeCLIAdapter> cliFor(AgentProduct product) const;
    std::shared_ptr<NativeCLIAdapter> asCLI(const std::shared_ptr<NativeAgentAdapter>& adapter) const;

    AccountRoutingEngine* routing_;
    std::map<AgentProduct, std::shared_ptr<NativeAgentAdapter>> adapters_;
    std::vector<std::shared_ptr<NativeCLIAdapter>> cli_;
};

} // namespace corvane
