/*
 * Routes operations on native agent sessions to the adapter that serves them. Session operations
 * such as target() and deliver() go through resolve(), which pairs the adapter of the session's
 * product with the account in the routing engine's current snapshot. prepare() and qualify() start
 * from an account id and take the product from the account, while confirmStopped() and
 * acknowledge() find the command-line adapter by product alone. discover(), setPaused(),
 * shutdown() and the listing operations walk the adapters. The public operations run as lambda
 * coroutines handed to onStrand().
 */
#include "engine/native/NativeExecutionRegistry.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"

#include <stdexcept>

namespace corvane {
namespace {

constexpr std::string_view unresolved = "Native account/adapter is unavailable";

// The thread of an observed session with its phase text and final response taken from the
// typed state, so that readers of the thread alone see them.
CodexThreadState withWorkFacts(const CodexWorkState& state) {
    CodexThreadState thread = state.thread;
    thread.phase = std::string(enumText(state.phase));
    thread.finalResponse = state.finalResponse;
    return thread;
}

} // namespace

NativeExecutionRegistry::NativeExecutionRegistry(const asio::any_io_executor& executor,
                                                 AccountRoutingEngine& routing,
                                                 std::vector<std::shared_ptr<NativeAgentAdapter>> adapters,
                                                 std::vector<std::shared_ptr<NativeCLIAdapter>> cli)
    : Actor(executor)
    , routing_(&routing)
    , cli_(std::move(cli)) {
    for (std::shared_ptr<NativeAgentAdapter>& adapter : adapters) {
        const AgentProduct product = adapter->product();
        // emplace() leaves an existing entry in place and reports false for it, which is how a
        // second adapter of the same product is detected.
        if (!adapters_.emplace(product, std::move(adapter)).second)
            throw std::invalid_argument("Two native adapters of one product");
    }
}

std::shared_ptr<NativeAgentAdapter> NativeExecutionRegistry::adapterFor(AgentProduct product) const {
    const auto found = adapters_.find(product);
    return found == adapters_.end() ? nullptr : found->second;
}

// A linear search, so the first adapter of the product in the given order answers if the list
// holds several. Null means none, which qualify() refuses, confirmStopped() reports as invalid
// data and acknowledge() ignores.
std::shared_ptr<NativeCLIAdapter> NativeExecutionRegistry::cliFor(AgentProduct product) const {
    for (const std::shared_ptr<NativeCLIAdapter>& adapter : cli_) {
        if (adapter->product() == product)
            return adapter;
    }
    return nullptr;
}

// Null for an adapter without the command-line interface; otherwise the result shares ownership of
// the same object. readiness() casts the resolved adapter this way instead of calling cliFor(), so
// one object supplies both the target and the readiness.
std::shared_ptr<NativeCLIAdapter>
NativeExecutionRegistry::asCLI(const std::shared_ptr<NativeAgentAdapter>& adapter) const {
    return std::dynamic_pointer_cast<NativeCLIAdapter>(adapter);
}

// Returns a copy of the entry, since the snapshot ends with this coroutine. The id is taken by
// reference, so the caller must keep it alive until the await completes; the callers here await at
// once.
asio::awaitable<std::optional<AccountContext>> NativeExecutionRegistry::account(const Uuid& accountID) {
    const RoutingSnapshot snapshot = co_await routing_->snapshot();
    for (const AccountContext& context : snapshot.accounts) {
        if (context.id == accountID)
            co_return context;
    }
    co_return std::nullopt;
}

asio::awaitable<NativeExecutionRegistry::Resolved>
NativeExecutionRegistry::resolve(const NativeSessionReference& session) {
    // The adapter is looked up before the await, so an unknown product is refused without asking
    // the routing engine.
    std::shared_ptr<NativeAgentAdapter> adapter = adapterFor(session.product);
    if (!adapter)
        throw Refusal::unavailable(std::string(unresolved));
    std::optional<AccountContext> context = co_await account(session.accountID);
    // An account id found under another product counts as unavailable too, so resolve() never
    // pairs an adapter with an account of a different product.
    if (!context || context->product != session.product)
        throw Refusal::unavailable(std::string(unresolved));
    co_return Resolved{std::move(adapter), std::move(*context)};
}

asio::awaitable<WorkTarget> NativeExecutionRegistry::target(NativeSessionReference session) {
    // The session moves into the lambda because this function is no coroutine itself: its
    // parameter is gone once it returns, while the awaitable may still have to run.
    return onStrand([this, session = std::move(session)]() -> asio::awaitable<WorkTarget> {
        const Resolved resolved = co_await resolve(session);
        co_return co_await resolved.adapter->target(ConversationRef(session), resolved.account);
    });
}

asio::awaitable<CodexWorkState> NativeExecutionRegistry::observe(NativeSessionReference session) {
    return onStrand([this, session = std::move(session)]() -> asio::awaitable<CodexWorkState> {
        const Resolved resolved = co_await resolve(session);
        const WorkTarget target =
            co_await resolved.adapter->target(ConversationRef(session), resolved.account);
        CodexWorkState state = co_await resolved.adapter->observe(target, resolved.account);
        state.thread = withWorkFacts(state);
        co_return state;
    });
}

asio::awaitable<WorkAllowance> NativeExecutionRegistry::allowance(NativeSessionReference session) {
    return onStrand([this, session = std::move(session)]() -> asio::awaitable<WorkAllowance> {
        const Resolved resolved = co_await resolve(session);
        co_return co_await resolved.adapter->refreshUsage(resolved.account);
    });
}

asio::awaitable<AgentCapability> NativeExecutionRegistry::readiness(NativeSessionReference session) {
    return onStrand([this, session = std::move(session)]() -> asio::awaitable<AgentCapability> {
        const Resolved resolved = co_await resolve(session);
        if (const std::shared_ptr<NativeCLIAdapter> cli = asCLI(resolved.adapter)) {
            const WorkTarget target = co_await cli->target(ConversationRef(session), resolved.account);
            co_return co_await cli->readiness(target, resolved.account);
        }
        // For other adapters delivery decides first. With delivery unqualified for reason R, the
        // answer is unqualified with R whatever usage says; with delivery qualified and usage
        // unqualified, the answer is usage as it stands, so still unqualified.
        const NativeAgentCapabilities capabilities =
            co_await resolved.adapter->capabilities(resolved.account);
        if (capabilities.delivery.qualified)
            co_return capabilities.usage;
        co_return AgentCapability{.qualified = false, .reason = capabilities.delivery.reason};
    });
}

asio::awaitable<bool> NativeExecutionRegistry::sourceStopped(NativeSessionReference session) {
    return onStrand([this, session = std::move(session)]() -> asio::awaitable<bool> {
        const Resolved resolved = co_await resolve(session);
        const WorkTarget target =
            co_await resolved.adapter->target(ConversationRef(session), resolved.account);
        co_return co_await resolved.adapter->sourceStopped(target, resolved.account);
    });
}

asio::awaitable<void> NativeExecutionRegistry::deliver(NativeSessionReference session, std::string message,
                                                       Uuid runID) {
    return onStrand(
        [this, session = std::move(session), message = std::move(message), runID]() -> asio::awaitable<void> {
            const Resolved resolved = co_await resolve(session);
            const WorkTarget target =
                co_await resolved.adapter->target(ConversationRef(session), resolved.account);
            co_await resolved.adapter->deliver(target, resolved.account, message, runID);
        });
}

asio::awaitable<WorkTarget> NativeExecutionRegistry::prepare(Uuid accountID, std::string workspace,
                                                             Uuid reservationID) {
    return onStrand([this, accountID, workspace = std::move(workspace),
                     reservationID]() -> asio::awaitable<WorkTarget> {
        const std::optional<AccountContext> context = co_await account(accountID);
        // A missing account and a product without adapter both end as a null pointer, so the one
        // check below covers both, and *context is read only when it holds a value.
        const std::shared_ptr<NativeAgentAdapter> adapter = context ? adapterFor(context->product) : nullptr;
        if (!adapter)
            throw Refusal::unavailable("No native adapter for this account");
        co_return co_await adapter->createSession(*context, workspace, AgentExecutionSurface::cli,
                                                  reservationID);
    });
}

asio::awaitable<void> NativeExecutionRegistry::qualify(Uuid accountID, std::string workspace) {
    return onStrand([this, accountID, workspace = std::move(workspace)]() -> asio::awaitable<void> {
        // The holds are checked before the account is looked up. If an adapter fails to list its
        // holds, the exception leaves qualify() here and no qualification starts.
        if (!(co_await qualificationHolds()).empty())
            throw Refusal::unavailable("A native check is still running or needs stopped-run review");
        const std::optional<AccountContext> context = co_await account(accountID);
        const std::shared_ptr<NativeCLIAdapter> adapter = context ? cliFor(context->product) : nullptr;
        if (!adapter)
            throw Refusal::unavailable("Native CLI qualification unavailable");
        co_await adapter->qualify(*context, workspace);
    });
}

asio::awaitable<std::vector<NativeQualificationHold>> NativeExecutionRegistry::qualificationHolds() {
    return onStrand([this]() -> asio::awaitable<std::vector<NativeQualificationHold>> {
        std::vector<NativeQualificationHold> holds;
        for (const std::shared_ptr<NativeCLIAdapter>& adapter : cli_) {
            // Failures are not caught here, unlike in pendingReports(): a partial list could look
            // empty to qualify() and let it go ahead over a standing hold.
            std::vector<NativeQualificationHold> held = co_await adapter->qualificationHolds();
            holds.insert(holds.end(), std::make_move_iterator(held.begin()),
                         std::make_move_iterator(held.end()));
        }
        co_return holds;
    });
}

asio::awaitable<void> NativeExecutionRegistry::confirmStopped(NativeSessionReference session, Uuid runID) {
    return onStrand([this, session = std::move(session), runID]() -> asio::awaitable<void> {
        // resolve() is not used, so the account is not looked up here and a session whose account
        // has left the routing engine still reaches its adapter.
        const std::shared_ptr<NativeCLIAdapter> adapter = cliFor(session.product);
        if (!adapter)
            throw DataFault(DataFault::invalid);
        co_await adapter->confirmStopped(session, runID);
    });
}

asio::awaitable<std::vector<CodexThreadState>> NativeExecutionRegistry::discover() {
    return onStrand([this]() -> asio::awaitable<std::vector<CodexThreadState>> {
        std::vector<CodexThreadState> threads;
        // The coroutine suspends in the middle of this map walk, which relies on adapters_ staying
        // unchanged after construction.
        for (const auto& [product, adapter] : adapters_) {
            std::vector<AccountContext> accounts;
            try {
                // The accounts come from the adapter itself, not from the routing engine. If this
                // fails for one product, the loop goes on with the next.
                accounts = co_await adapter->accounts();
            } catch (const std::exception&) {
                continue;
            }
            for (const AccountContext& context : accounts) {
                std::vector<CodexWorkState> states;
                try {
                    // One account's failure costs only its own sessions: if the first of two
                    // accounts throws and the second has three sessions, three threads are added.
                    states = co_await adapter->sessions(context);
                } catch (const std::exception&) {
                    continue;
                }
                for (const CodexWorkState& state : states)
                    threads.push_back(withWorkFacts(state));
            }
        }
        for (const std::shared_ptr<NativeCLIAdapter>& adapter : cli_) {
            try {
                co_await adapter->reconcileQualifications();
            } catch (const std::exception&) {
                // The next discovery reconciles again.
            }
        }
        co_return threads;
    });
}

asio::awaitable<void> NativeExecutionRegistry::setPaused(bool paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        // Adapters are told one after another, each awaited before the next. An adapter given in
        // both lists is told once, as only adapters_ is walked.
        for (const auto& [product, adapter] : adapters_)
            co_await adapter->setPaused(paused);
    });
}

asio::awaitable<void> NativeExecutionRegistry::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        for (const auto& [product, adapter] : adapters_)
            co_await adapter->shutdown();
    });
}

asio::awaitable<std::vector<WorkReport>> NativeExecutionRegistry::pendingReports() {
    return onStrand([this]() -> asio::awaitable<std::vector<WorkReport>> {
        std::vector<WorkReport> reports;
        for (const std::shared_ptr<NativeCLIAdapter>& adapter : cli_) {
            std::vector<WorkReport> found;
            try {
                found = co_await adapter->pendingReports();
            } catch (const std::exception&) {
                continue;
            }
            reports.insert(reports.end(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.end()));
        }
        co_return reports;
    });
}

asio::awaitable<void> NativeExecutionRegistry::acknowledge(WorkReport report) {
    return onStrand([this, report = std::move(report)]() -> asio::awaitable<void> {
        const std::optional<NativeSessionReference> reference = report.thread.nativeSession();
        // Product alone selects the adapter, and a missing reference or adapter leaves a null
        // pointer that ends the operation without an error.
        const std::shared_ptr<NativeCLIAdapter> adapter = reference ? cliFor(reference->product) : nullptr;
        if (adapter)
            co_await adapter->acknowledge(report);
    });
}

} // namespace corvane
