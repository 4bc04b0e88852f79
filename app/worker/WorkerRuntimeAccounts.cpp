// The account refresh: what the local agents show of their accounts goes to the routing engine.
#include "app/CursorRuntime.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeAccountInventoryProbe.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/DefaultAccountContext.hpp"
#include "platform/async/RunOn.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// A desktop qualification is watched while it is younger than this; a future date counts.
constexpr double qualificationWatchSeconds = 600;
// A Codex allowance observation younger than this spares the default profile's read.
constexpr double freshObservationSeconds = 30;

// The pointer leads into the given snapshot's own list, so it holds only while that snapshot lives
// unchanged. An unknown id gives null, which both callers test for.
const AccountContext* accountWithID(const RoutingSnapshot& routing, const Uuid& id) {
    const auto found = std::ranges::find(routing.accounts, id, &AccountContext::id);
    return found == routing.accounts.end() ? nullptr : &*found;
}

// One recent allowance from any known Codex account is enough; an observation whose account is not
// in the snapshot is passed over. The limit itself is excluded: 29 seconds old is fresh, 30 is
// not.
bool freshCodexObservation(const RoutingSnapshot& routing, Date now) {
    return std::ranges::any_of(routing.observations, [&](const AccountObservation& observation) {
        const AccountContext* account = accountWithID(routing, observation.accountID);
        return account && account->product == AgentProduct::codex && observation.allowance &&
               now.secondsSince(observation.allowance->observedAt) < freshObservationSeconds;
    });
}

// The qualifications still worth watching, in order.
std::vector<NativeTransportQualification> pendingQualifications(const RoutingSnapshot& routing, Date now) {
    std::vector<NativeTransportQualification> pending;
    // A snapshot without a list of qualifications is treated as one with an empty list.
    for (const NativeTransportQualification& qualification :
         routing.qualifications.value_or(std::vector<NativeTransportQualification>{}))
        if (!qualification.observedTurn && now.secondsSince(qualification.date) < qualificationWatchSeconds)
            pending.push_back(qualification);
    return pending;
}

// Leaves `executable` unset; the Codex and Work steps of the refresh fill it in themselves, the
// Cursor step does not.
DefaultContextRequest defaultContext(WorkAllowance fresh, std::optional<AgentTargetIdentity> identity,
                                     const ContinuationConfiguration& configuration,
                                     const WorkQueueConfiguration& legacy, std::uint32_t owner,
                                     AgentCapability capability, std::optional<AgentProduct> product) {
    DefaultContextRequest request;
    request.fresh = std::move(fresh);
    request.identity = std::move(identity);
    request.configuration = configuration;
    request.legacy = legacy;
    request.owner = owner;
    request.capability = std::move(capability);
    request.product = product;
    return request;
}

WorkQueueConfiguration legacyQueueConfiguration(const WorkerSnapshot& snapshot) {
    // No work queue engine exists whose own configuration could stand in.
    return snapshot.workQueue ? snapshot.workQueue->configuration : WorkQueueConfiguration{};
}

// A fixed answer, where the Codex step asks the backend for its delivery capability.
AgentCapability workTransportCapability() {
    return AgentCapability{.qualified = true, .reason = "Existing native Work transport"};
}

} // namespace

// Copies the shared pointers, so the engines outlive a refresh that is suspended while the runtime
// replaces its members. Before a build has succeeded `engine` is null, and the refresh then does
// nothing.
WorkerRuntime::AccountParts WorkerRuntime::accountParts() const {
    return AccountParts{.routing = routing_,
                        .readers = codexBackend_,
                        .engine = engine_,
                        .probe = claudeInventory_,
                        .cursor = cursor_->backend(),
                        .clock = services_.facilities.clock,
                        .user = services_.facilities.user.uid};
}

asio::awaitable<void> WorkerRuntime::refreshAccounts() {
    // Every step awaits an engine on the background executor: the whole refresh goes there once.
    co_await runOn(services_.background, refreshAccountsOf(accountParts()));
}

// Works from the parts alone and never touches the runtime, whose members belong to the main
// thread. The order matters: Cursor accounts first, then pending qualifications, then the default
// Codex profile, and last the Work context, which reuses what the Codex step read. An early return
// therefore skips all that follows it.
asio::awaitable<void> WorkerRuntime::refreshAccountsOf(AccountParts parts) {
    const std::shared_ptr<AccountRoutingEngine> routing = parts.routing;
    const std::shared_ptr<CodexExecutionBackend> readers = parts.readers;
    const std::shared_ptr<ContinuationEngine> engine = parts.engine;
    if (!routing || !readers || !engine)
        co_return;
    const WorkerSnapshot worker = co_await engine->snapshot();
    const ContinuationConfiguration& configuration = worker.configuration;
    const WorkQueueConfiguration legacy = legacyQueueConfiguration(worker);
    if (const std::shared_ptr<NativeAccountInventoryProbe> probe = parts.probe)
        co_await probe->refreshIfDue(); // the read runs on by itself
    co_await inventoryCursorAccountsOf(parts, legacy, configuration);

    // Taken after the Cursor inventory, so that it is read with that step's updates already handed
    // over. It is not renewed below: the qualification loop and the freshness check both judge
    // this one snapshot against the same `now`.
    const RoutingSnapshot known = co_await routing->snapshot();
    const Date now = parts.clock->now();
    const std::vector<NativeTransportQualification> pending = pendingQualifications(known, now);
    for (const NativeTransportQualification& qualification : pending) {
        try {
            // Only a Codex chat is observed through the Codex backend.
            const std::optional<CodexConversation> chat = qualification.thread.codexConversation();
            if (!chat)
                continue;
            const CodexWorkState state = co_await readers->observe(*chat, configuration);
            const AccountContext* account = accountWithID(known, qualification.accountID);
            // Without an identity there is no telling whose allowance to read, so the
            // qualification stays pending.
            if (!account || !state.thread.identity)
                continue;
            const AgentTargetIdentity identity = *state.thread.identity;
            const WorkAllowance allowance = co_await readers->allowance(identity, configuration);
            // The chat may be running under another account than the one being qualified. Its turn
            // counts only when the allowance read for the chat's identity names the same native
            // account; otherwise the evidence would be credited to the wrong one.
            if (!allowance.accountID || *allowance.accountID != account->nativeAccountID)
                continue;
            const std::string fingerprint = co_await readers->fingerprint(*account, configuration);
            co_await routing->observeQualification(qualification.id, state, fingerprint);
        } catch (const std::exception&) {
            // This qualification is looked at again by the next refresh.
        }
    }
    // This ends the whole refresh, the Work step included. With passes five seconds apart, an
    // allowance observed at second 0 stops those at 5 to 25 here, and the pass at 30 reads the
    // profile again unless a newer one has come in.
    if (freshCodexObservation(known, now))
        co_return;

    // Declared outside the `try` because the Work step below uses both again.
    WorkAllowance allowance;
    std::optional<FoundExecutable> found;
    try {
        // No Codex to read is no failure: the refresh looks on every pass.
        const std::shared_ptr<CodexProfileReader> reader = co_await readers->installedReader(configuration);
        if (!reader)
            co_return;
        // The clock is read anew, since the awaits above may have taken a while after `now` was
        // set.
        allowance = co_await reader->allowance(parts.clock->now());
        // May find no account; the capability check accepts that and is asked all the same.
        const std::optional<AccountContext> existing =
            co_await routing->matching(AgentProduct::codex, configuration.codexHome, allowance.accountID);
        const AgentCapability capability = co_await readers->deliveryCapability(existing, configuration);
        DefaultContextRequest request = defaultContext(allowance, std::nullopt, configuration, legacy,
                                                       parts.user, capability, std::nullopt);
        request.executable = co_await readers->executable(configuration.executable);
        co_await routing->migrateDefaultContext(request);
        // Taken back out only once the migration has finished with the request, which spares the
        // Work step a second lookup.
        found = std::move(request.executable);
    } catch (const std::exception&) {
        // Without this allowance the Work step has nothing to record, so a failure ends the
        // refresh; the next pass tries again.
        co_return;
    }
    // The Work context is recorded only when the engine's snapshot, taken at the start, lists at
    // least one Work chat.
    const bool workChat =
        worker.chats && std::ranges::any_of(*worker.chats, [](const CodexThreadState& chat) {
            return chat.product == AgentProduct::chatGPTWork;
        });
    if (!workChat)
        co_return;
    try {
        // The same allowance and executable are filed a second time, now under the Work product.
        DefaultContextRequest request =
            defaultContext(allowance, std::nullopt, configuration, legacy, parts.user,
                           workTransportCapability(), AgentProduct::chatGPTWork);
        request.executable = std::move(found);
        co_await routing->migrateDefaultContext(request);
    } catch (const std::exception&) {
    }
}

// Unlike refreshAccounts(), this does not move to the background executor itself, and it needs no
// continuation engine, only routing and a Cursor backend.
asio::awaitable<void> WorkerRuntime::inventoryCursorAccounts(WorkQueueConfiguration legacy,
                                                             ContinuationConfiguration configuration) {
    co_await inventoryCursorAccountsOf(accountParts(), std::move(legacy), std::move(configuration));
}

// The command-line and desktop accounts are handed over separately, each with its own `try`, so a
// failure of one does not keep the other, or the usage step after them, from running.
asio::awaitable<void> WorkerRuntime::inventoryCursorAccountsOf(AccountParts parts,
                                                               WorkQueueConfiguration legacy,
                                                               ContinuationConfiguration configuration) {
    const std::shared_ptr<AccountRoutingEngine> routing = parts.routing;
    const std::shared_ptr<CursorExecutionBackend> backend = parts.cursor;
    if (!routing || !backend)
        co_return;
    const CursorSnapshot cursor = co_await backend->snapshot();
    if (const std::optional<AccountContext> account = co_await backend->accountContext()) {
        try {
            co_await routing->inventoryCursor(*account, legacy, cursor.cli);
        } catch (const std::exception&) {
        }
    }
    if (const std::optional<AccountContext> account = co_await backend->desktopAccountContext()) {
        try {
            co_await routing->inventoryCursor(*account, legacy, cursor.desktop);
        } catch (const std::exception&) {
        }
    }
    const std::optional<AgentTargetIdentity> target = co_await backend->usageInventoryTarget();
    if (!target)
        co_return;
    WorkAllowance allowance;
    // A failed read leaves the routing engine untouched rather than passing it an empty allowance.
    try {
        allowance = co_await backend->allowance(*target, configuration);
    } catch (const std::exception&) {
        co_return;
    }
    try {
        const AgentCapability capability = co_await backend->readiness(*target);
        // The target goes in as the identity here, whereas the Codex and Work requests carry none.
        const DefaultContextRequest request =
            defaultContext(allowance, target, configuration, legacy, parts.user, capability, std::nullopt);
        co_await routing->migrateDefaultContext(request);
    } catch (const std::exception&) {
    }
}

} // namespace corvane
