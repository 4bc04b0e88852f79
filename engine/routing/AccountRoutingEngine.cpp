/*
 * Owns the live routing state and puts each read and change of it on the actor's strand. The work
 * done there awaits nothing, so a read, a decision and the matching change are not interleaved
 * with another operation; paths are resolved before entering the strand. Lasting changes are made
 * on a copy and go through persist, which replaces the live state after the journal has accepted
 * the copy. Observations and renewed verification times are changed in memory alone. When loading
 * or saving fails, the engine is held: reads go on, but lasting changes and admissions are
 * refused.
 */
#include "engine/routing/AccountRoutingEngine.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/routing/AccountAdmission.hpp"
#include "engine/routing/AccountLookup.hpp"
#include "engine/routing/AccountRegistration.hpp"
#include "engine/routing/BoundedRecords.hpp"
#include "engine/routing/DisplaySnapshot.hpp"
#include "engine/routing/HandoffPreparation.hpp"
#include "engine/routing/ManagedChats.hpp"
#include "engine/routing/MetricEvents.hpp"
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "engine/routing/RouteChoice.hpp"
#include "engine/routing/RoutingCommands.hpp"
#include "engine/routing/StoredRecords.hpp"
#include "engine/routing/TransportQualifications.hpp"
#include "engine/store/JournalStart.hpp"
#include "engine/store/JournalStop.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/routing/AccountPolicyMigration.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <type_traits>
#include <utility>

namespace corvane {
namespace {

// The call's result, made on the blocking executor, or, without one, at once where the operation
// was called.
template <class Call>
asio::awaitable<std::invoke_result_t<Call&>> offStrand(const asio::any_io_executor& blocking, Call call) {
    // An empty executor tests false; the call then blocks the caller's thread for as long as it
    // takes.
    if (!blocking)
        co_return call();
    co_return co_await runBlocking(blocking, std::move(call));
}

} // namespace

// Ends in one of three states: an unsaved default when there is no journal entry, the migrated and
// settled journal, or an empty state that is held. A failure in the body does not escape, so the
// engine can still be asked for its snapshot and issue.
AccountRoutingEngine::AccountRoutingEngine(const asio::any_io_executor& executor, RoutingJournal journal,
                                           std::optional<std::string> cursorAccountID,
                                           const EngineFacilities& facilities, asio::any_io_executor blocking)
    : Actor(executor)
    , blocking_(std::move(blocking))
    , journal_(std::move(journal))
    , clock_(facilities.clock)
    , ids_(facilities.ids) {
    try {
        if (!journalStart::entryExists(journal_.path())) {
            // The migration of an empty journal only marks it migrated; the mark is stored with the
            // first change, and nothing is written before there is something to keep.
            value_ = migratedAccountPolicy(RoutingSnapshot{}, cursorAccountID);
            return;
        }
        RoutingSnapshot loaded = journal_.migrateAccountPolicy(cursorAccountID);
        // Observations do not outlive the process. Until an account is observed again, its
        // admission carries the unqualified capability, and its first registration has no earlier
        // allowance to find resets in.
        loaded.accountSummaries.reset();
        loaded.observations.clear();
        // No submission can still be under way in a process that has just started, so each handoff
        // is settled before it can be read.
        for (HandoffRecord& handoff : loaded.handoffs)
            handoff.settleInterruptedSubmission();
        // Saved before it becomes the live state, so a failed save ends in the handler below with
        // the engine held.
        journal_.save(loaded);
        value_ = std::move(loaded);
    } catch (...) {
        // The empty state stands in for records that could not be loaded. Clearing `writable_` is
        // what keeps it from being written over them.
        value_ = RoutingSnapshot{};
        value_.issue = std::string(heldPrefix) + journalStart::describeCurrentError();
        writable_ = false;
    }
}

// The caller gets a display form made for this moment, not a reference to the live state, and it
// is available while the engine is held too.
asio::awaitable<RoutingSnapshot> AccountRoutingEngine::snapshot() {
    return onStrand([this]() -> asio::awaitable<RoutingSnapshot> {
        co_return displaySnapshot(value_, clock_->now(), text::NameCollation::user());
    });
}

// Works in two steps: the request's paths are made canonical off the strand, then the context is
// built and registered on it. Other operations may run between the two, so the stored accounts are
// read in the second step.
asio::awaitable<Uuid> AccountRoutingEngine::migrateDefaultContext(DefaultContextRequest request) {
    auto canonical = [request = std::move(request)] { return canonicalRequest(request); };
    DefaultContextRequest made = co_await offStrand(blocking_, std::move(canonical));
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto migrate = [this, request = std::move(made)]() -> asio::awaitable<Uuid> {
        co_return registerDefaultContext(request);
    };
    co_return co_await onStrand(std::move(migrate));
}

// Registers the context, compares it with what the caller observed, and admits it, all in one turn
// on the strand. A refusal after the registration does not take the registration back.
asio::awaitable<Uuid> AccountRoutingEngine::admitDefaultContext(DefaultContextRequest request,
                                                                std::optional<Uuid> observedAccount,
                                                                AgentExecutionSurface surface) {
    auto canonical = [request = std::move(request)] { return canonicalRequest(request); };
    DefaultContextRequest made = co_await offStrand(blocking_, std::move(canonical));
    auto admit = [this, request = std::move(made), observedAccount, surface]() -> asio::awaitable<Uuid> {
        const Uuid id = registerDefaultContext(request);
        // The registration may have resolved to another stored account than the one seen earlier.
        // An empty `observedAccount` skips this comparison.
        if (observedAccount && *observedAccount != id)
            throw Refusal::unavailable("The chat's account changed after observation");
        // Looked up after the registration, which may have added the account or replaced the whole
        // state. The surfaces checked are the stored ones, which hold the user's choice for a
        // known account.
        const auto stored = std::ranges::find(value_.accounts, id, &AccountContext::id);
        if (stored == value_.accounts.end() ||
            std::ranges::find(stored->surfaces, surface) == stored->surfaces.end())
            throw Refusal::unavailable("The account's selected execution surface is disabled");
        // Replaces the observation just registered by one with the same fresh allowance and the
        // admission's time.
        admitNow(id, request.fresh);
        co_return id;
    };
    co_return co_await onStrand(std::move(admit));
}

// The count of states persisted since the engine was made. Observations, admissions and
// registrations that need no store leave it unchanged, so an equal revision does not mean equal
// observations.
asio::awaitable<std::int64_t> AccountRoutingEngine::revision() {
    return onStrand([this]() -> asio::awaitable<std::int64_t> { co_return epoch_; });
}

// Registers a Cursor context from an inventory, which brings a capability but no allowance of its
// own.
asio::awaitable<Uuid> AccountRoutingEngine::inventoryCursor(AccountContext context,
                                                            WorkQueueConfiguration legacy,
                                                            AgentCapability capability) {
    return onStrand([this, context = std::move(context), legacy = std::move(legacy),
                     capability = std::move(capability)]() -> asio::awaitable<Uuid> {
        AccountContext inventoried = inventoriedCursorContext(context, legacy, value_.accounts);
        // Registering replaces the account's observation, so the allowance already known for the
        // same binding is passed along; otherwise the inventory would erase it. The accounts are
        // matched by binding because the inventoried context may not carry the stored id.
        std::optional<WorkAllowance> allowance;
        const std::string binding = inventoried.binding();
        for (const AccountObservation& observation : value_.observations) {
            const auto account =
                std::ranges::find(value_.accounts, observation.accountID, &AccountContext::id);
            if (account != value_.accounts.end() && account->binding() == binding) {
                allowance = observation.allowance;
                break;
            }
        }
        co_return registerDiscovered(std::move(inventoried), allowance, capability);
    });
}

// The command is applied to a copy, so one that throws halfway leaves the live state untouched.
asio::awaitable<void> AccountRoutingEngine::command(RoutingCommand command) {
    return onStrand([this, command = std::move(command)]() -> asio::awaitable<void> {
        requireWritable();
        RoutingSnapshot next = value_;
        applyRoutingCommand(next, command);
        persist(std::move(next));
        co_return;
    });
}

// The returned id can differ from the one in `context`: a stored context with the same binding
// keeps its own.
asio::awaitable<Uuid> AccountRoutingEngine::discovered(AccountContext context,
                                                       std::optional<WorkAllowance> allowance,
                                                       AgentCapability capability) {
    return onStrand([this, context = std::move(context), allowance = std::move(allowance),
                     capability = std::move(capability)]() -> asio::awaitable<Uuid> {
        co_return registerDiscovered(context, allowance, capability);
    });
}

// Changes memory only, so it works while the engine is held and does not raise the revision. An
// unknown account is ignored, which keeps observations from piling up for accounts that are not
// stored.
asio::awaitable<void> AccountRoutingEngine::observe(Uuid accountID, std::optional<WorkAllowance> allowance,
                                                    AgentCapability capability) {
    return onStrand([this, accountID, allowance = std::move(allowance),
                     capability = std::move(capability)]() -> asio::awaitable<void> {
        if (std::ranges::find(value_.accounts, accountID, &AccountContext::id) != value_.accounts.end())
            replaceObservation(value_, accountID, allowance, capability, clock_->now());
        co_return;
    });
}

asio::awaitable<std::optional<AccountContext>> AccountRoutingEngine::account(WorkTarget target) {
    // Only a target known by neither account nor identity is found by its Codex home.
    if (!target.accountContextID && !target.identity) {
        // The lookup compares the home with stored data roots as text, so it needs the canonical
        // form. The strand is not occupied while the path is resolved.
        auto canonical = [home = target.codexHome] { return platform::canonicalPath(home); };
        target.codexHome = co_await offStrand(blocking_, std::move(canonical));
    }
    auto find = [this, target = std::move(target)]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return accountForTarget(value_.accounts, target);
    };
    co_return co_await onStrand(std::move(find));
}

// The root is made canonical first for the same text comparison, then the accounts are searched as
// they stand when the strand is reached.
asio::awaitable<std::optional<AccountContext>>
AccountRoutingEngine::matching(AgentProduct product, std::string root,
                               std::optional<std::string> nativeAccount) {
    auto canonical = [root = std::move(root)] { return platform::canonicalPath(root); };
    std::string dataRoot = co_await offStrand(blocking_, std::move(canonical));
    auto find = [this, product, dataRoot = std::move(dataRoot),
                 nativeAccount =
                     std::move(nativeAccount)]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return matchingAccount(value_.accounts, product, dataRoot, nativeAccount);
    };
    co_return co_await onStrand(std::move(find));
}

// Returns normally when the account is admitted and throws the refusal otherwise. Success also
// makes `fresh` the account's observed allowance.
asio::awaitable<void> AccountRoutingEngine::admission(Uuid accountID, WorkAllowance fresh) {
    return onStrand([this, accountID, fresh = std::move(fresh)]() -> asio::awaitable<void> {
        admitNow(accountID, fresh);
        co_return;
    });
}

// The task is held by reference and the candidates by a span, so the caller must keep both alive
// until the awaited call has finished.
asio::awaitable<RouteDecision> AccountRoutingEngine::choose(const WorkItem& task,
                                                            std::span<const RoutingCandidate> candidates) {
    return onStrand([this, &task, candidates]() -> asio::awaitable<RouteDecision> {
        if (!writable_)
            throw Refusal::unavailable("Choose a routing project for this task");
        RouteChoice choice = RouteChoice::make(value_, task, candidates, clock_->now(), *ids_);
        // A decision that is not new is handed back without a write. A new one is stored first, so
        // the caller does not receive a decision that failed to persist.
        if (choice.isNew) {
            RoutingSnapshot next = value_;
            appendKeepingNewest(next.decisions, choice.decision, RouteChoice::maximumDecisions);
            persist(std::move(next));
        }
        co_return std::move(choice.decision);
    });
}

asio::awaitable<void> AccountRoutingEngine::validateDataAccess(WorkItem task, Uuid accountID) {
    return onStrand([this, task = std::move(task), accountID]() -> asio::awaitable<void> {
        // The namespace is spelled out because the member of the same name hides the free function
        // here; unqualified, the call would look up this member.
        corvane::validateDataAccess(value_, task, accountID);
        co_return;
    });
}

asio::awaitable<std::optional<ManagedChatRecord>> AccountRoutingEngine::managedRecord(ConversationRef thread,
                                                                                      Uuid projectID) {
    return onStrand(
        [this, thread = std::move(thread), projectID]() -> asio::awaitable<std::optional<ManagedChatRecord>> {
            co_return corvane::managedRecord(value_, thread, projectID);
        });
}

asio::awaitable<void> AccountRoutingEngine::recordManagedChat(ManagedChatRecord record) {
    return onStrand([this, record = std::move(record)]() -> asio::awaitable<void> {
        // An empty result means the record changes nothing, and the journal is not written.
        if (std::optional<std::vector<ManagedChatRecord>> chats = withManagedChat(value_, record)) {
            RoutingSnapshot next = value_;
            next.managedChats = std::move(*chats);
            persist(std::move(next));
        }
        co_return;
    });
}

asio::awaitable<bool> AccountRoutingEngine::autoManagementEnabled(WorkItem task) {
    return onStrand([this, task = std::move(task)]() -> asio::awaitable<bool> {
        co_return corvane::autoManagementEnabled(value_, task);
    });
}

// Returns the prepared record in either case, but a new one must be stored before the caller can
// act on it.
asio::awaitable<HandoffRecord> AccountRoutingEngine::prepareHandoff(WorkItem item, WorkTarget destination,
                                                                    Uuid accountID, bool sourceStopped) {
    return onStrand([this, item = std::move(item), destination = std::move(destination), accountID,
                     sourceStopped]() -> asio::awaitable<HandoffRecord> {
        HandoffPreparation preparation = HandoffPreparation::make(value_, item, destination, accountID,
                                                                  sourceStopped, clock_->now(), *ids_);
        if (preparation.isNew) {
            RoutingSnapshot next = value_;
            next.handoffs.push_back(preparation.record);
            persist(std::move(next));
        }
        co_return std::move(preparation.record);
    });
}

asio::awaitable<void> AccountRoutingEngine::handoff(Uuid id, HandoffPhase phase, std::optional<Uuid> runID) {
    return onStrand([this, id, phase, runID]() -> asio::awaitable<void> {
        const auto stored = std::ranges::find(value_.handoffs, id, &HandoffRecord::id);
        if (stored == value_.handoffs.end())
            throw Refusal::invalid("Unknown handoff");
        // The transition is tried on a copy, so a refused one leaves the stored record as it was.
        HandoffRecord moved = *stored;
        // Repeating a transition that has already happened is accepted without a write, while one
        // that does not fit the current phase throws.
        switch (moved.move(phase, runID, clock_->now())) {
        case HandoffRecord::Move::unchanged:
            co_return;
        case HandoffRecord::Move::refused:
            throw Refusal::invalid("Stale or invalid handoff transition");
        case HandoffRecord::Move::applied:
            break;
        }
        RoutingSnapshot next = value_;
        // `stored` points into the live list, so its position is carried over to the copy: the
        // third record is replaced at index 2.
        next.handoffs[static_cast<std::size_t>(stored - value_.handoffs.begin())] = std::move(moved);
        persist(std::move(next));
    });
}

asio::awaitable<void> AccountRoutingEngine::record(RoutingMetricEvent::Kind kind, Uuid taskID) {
    return onStrand([this, kind, taskID]() -> asio::awaitable<void> {
        // An event that does not count is dropped silently, without a write or a new revision.
        if (!metricEventCounts(value_, kind, taskID))
            co_return;
        RoutingSnapshot next = value_;
        appendKeepingNewest(next.events, RoutingMetricEvent::make(taskID, clock_->now(), kind, *ids_),
                            maximumMetricEvents);
        persist(std::move(next));
    });
}

asio::awaitable<NativeTransportQualification>
AccountRoutingEngine::prepareQualification(Uuid accountID, CodexWorkState chat, std::string fingerprint) {
    return onStrand(
        [this, accountID, chat = std::move(chat),
         fingerprint = std::move(fingerprint)]() -> asio::awaitable<NativeTransportQualification> {
            // Checked before the chat is judged, so a held engine answers with this refusal and
            // not with the storage issue.
            if (!writable_)
                throw Refusal::invalid("Choose an idle discovered chat in this account context");
            NativeTransportQualification test =
                TransportQualifications::prepare(value_, accountID, chat, fingerprint, clock_->now(), *ids_);
            // The test is stored before it is returned. If the save fails, the caller gets the
            // exception and no qualification to run.
            RoutingSnapshot next = value_;
            appendKeepingNewest(next.qualifications, test, TransportQualifications::maximumKept);
            persist(std::move(next));
            co_return test;
        });
}

asio::awaitable<void> AccountRoutingEngine::recordCLIQualification(Uuid accountID, std::string fingerprint,
                                                                   std::string binding) {
    return onStrand([this, accountID, fingerprint = std::move(fingerprint),
                     binding = std::move(binding)]() -> asio::awaitable<void> {
        // The caller passes the binding it tested with. If the account is gone or bound
        // differently by now, the result belongs to another connection and must not be recorded.
        const AccountContext* account = storedAccount(value_, accountID);
        if (!account || account->binding() != binding)
            throw Refusal::invalid("Native qualification account changed");
        // Recording the same fingerprint again succeeds without touching the journal, even while
        // the engine is held.
        if (account->cliTransportFingerprint == fingerprint)
            co_return;
        RoutingSnapshot next = value_;
        std::ranges::find(next.accounts, accountID, &AccountContext::id)->cliTransportFingerprint =
            fingerprint;
        persist(std::move(next));
    });
}

asio::awaitable<bool> AccountRoutingEngine::permitsQualification(ConversationRef thread, std::string message,
                                                                 std::string fingerprint) {
    return onStrand([this, thread = std::move(thread), message = std::move(message),
                     fingerprint = std::move(fingerprint)]() -> asio::awaitable<bool> {
        // Receives the clock itself and not one reading, so the check can read the time when it
        // needs it.
        co_return TransportQualifications::permits(value_, thread, message, fingerprint, *clock_);
    });
}

asio::awaitable<void> AccountRoutingEngine::observeQualification(Uuid id, CodexWorkState chat,
                                                                 std::string fingerprint) {
    return onStrand(
        [this, id, chat = std::move(chat), fingerprint = std::move(fingerprint)]() -> asio::awaitable<void> {
            // The observation yields a complete next state, or nothing when there is nothing to
            // store.
            if (std::optional<RoutingSnapshot> next =
                    TransportQualifications::observed(value_, id, chat, fingerprint))
                persist(std::move(*next));
            co_return;
        });
}

// Reads the routing state into the older queue configuration; the state itself is not changed.
asio::awaitable<WorkQueueConfiguration>
AccountRoutingEngine::compatibilityConfiguration(WorkQueueConfiguration configuration,
                                                 std::string codexRoot) {
    return onStrand([this, configuration = std::move(configuration),
                     codexRoot = std::move(codexRoot)]() -> asio::awaitable<WorkQueueConfiguration> {
        co_return corvane::compatibilityConfiguration(value_, configuration, codexRoot,
                                                      text::NameCollation::user());
    });
}

asio::awaitable<void> AccountRoutingEngine::applyCompatibilityBudget(WorkQueueConfiguration edited,
                                                                     WorkQueueConfiguration previous,
                                                                     std::string codexRoot) {
    return onStrand([this, edited = std::move(edited), previous = std::move(previous),
                     codexRoot = std::move(codexRoot)]() -> asio::awaitable<void> {
        // The edit is translated into an ordinary budget command, which then takes the same path
        // as any other. The translation comes before the write check, so a refusal from it is
        // reported first.
        const routingCommand::Budget command =
            compatibilityBudgetCommand(value_, edited, previous, codexRoot, text::NameCollation::user());
        requireWritable();
        RoutingSnapshot next = value_;
        applyRoutingCommand(next, command);
        persist(std::move(next));
        co_return;
    });
}

// Must run on the strand, since it reads the stored accounts and then changes the state.
Uuid AccountRoutingEngine::registerDefaultContext(const DefaultContextRequest& request) {
    AccountContext context = defaultAccountContext(request, value_.accounts, *ids_);
    return registerDiscovered(std::move(context), request.fresh, request.capability);
}

// Must run on the strand. A refusal throws before the observation is replaced, so the earlier one
// stays.
void AccountRoutingEngine::admitNow(const Uuid& accountID, const WorkAllowance& fresh) {
    if (!writable_)
        throw Refusal::unavailable("Account identity is unresolved or disabled");
    const AccountAdmission admitted = AccountAdmission::make(value_, accountID, fresh, *clock_);
    // Kept in memory only: the observation carries the time the admission was judged at, not a
    // later clock reading.
    replaceObservation(value_, accountID, fresh, admitted.capability, admitted.at);
}

// The shared end of all registrations; it must run on the strand. The engine has to be writable
// even if the result turns out to need no store.
Uuid AccountRoutingEngine::registerDiscovered(AccountContext context,
                                              const std::optional<WorkAllowance>& allowance,
                                              const AgentCapability& capability) {
    requireWritable();
    AccountRegistration registration =
        AccountRegistration::make(value_, std::move(context), allowance, capability, clock_->now());
    // Without a lasting change the new state is taken over directly: the observation and
    // verification time are renewed, the journal is not written and the revision stays.
    if (registration.needsStore)
        persist(std::move(registration.state));
    else
        value_ = std::move(registration.state);
    return registration.accountID;
}

// Throws the recorded issue, so the user sees why the engine is held; the general text serves when
// none was recorded.
void AccountRoutingEngine::requireWritable() const {
    if (!writable_)
        throw Refusal::unavailable(value_.issue.value_or(std::string(storageUnavailable)));
}

// The way lasting changes reach the journal once the engine runs. The order is check, validate,
// save, then swap, so a throw at any step leaves the previous records in `value_`. It takes the
// whole next state, which must have been copied from `value_` in the same turn on the strand, or
// changes made in between would be lost.
void AccountRoutingEngine::persist(RoutingSnapshot next) {
    // Held means the state may be the empty default over a good journal: storing it would lose
    // every record, so nothing is written until the process starts again.
    requireWritable();
    // A state the journal would refuse is refused here, before the store, so one bad record
    // refuses its own change instead of holding all routing.
    journal_.validate(next);
    // After a failed save it is not known whether the journal holds the old or the new state. The
    // engine is therefore held with an issue, and the error still reaches the caller.
    try {
        journal_.saveValidated(next);
    } catch (...) {
        writable_ = false;
        value_.issue = journalStop::issue(reconciliationPrefix);
        throw;
    }
    // Readers see the new state and the new revision together, because both change in the same
    // turn on the strand.
    value_ = std::move(next);
    ++epoch_;
}

} // namespace corvane
