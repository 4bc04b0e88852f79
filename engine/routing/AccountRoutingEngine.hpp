#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/routing/RoutingCandidate.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/routing/DefaultAccountContext.hpp"
#include "platform/async/Actor.hpp"
#include "storage/routing/RoutingJournal.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The one owner of the account routing state: the accounts that work may run under with the
// user's settings and budgets, the routing projects, the transient allowance observations and
// the records of decisions, handoffs, events, qualifications, allowance resets and managed chats.
//
// Journal rule: a change is built on a copy, validated, stored, and only then adopted, and every
// adopted store counts one revision. A failed store holds the engine for the rest of its life,
// with the reason in its state's `issue` (and, when the file failed, what brings the engine back:
// see journalStop::issue); while held, every operation that would store is
// refused with that issue and nothing is written, while reads and the memory-only observation
// paths keep working. A change that the journal's validation refuses is refused alone and
// leaves the engine writable.
//
// An actor: every operation runs whole on the engine's strand as one synchronous body (the
// journal's file work included), so each check, build and store happens without interruption.
// The paths an operation is given are made canonical before it goes there, on the blocking
// executor when the engine has one, so the strand looks at no file but its journal. It starts no
// tasks. Every time stamp comes from the facilities' clock and every new record's id from their
// id source.
class AccountRoutingEngine final : public Actor {
public:
    static constexpr std::string_view storageUnavailable = "Account storage unavailable";
    static constexpr std::string_view heldPrefix = "Account routing held: ";
    static constexpr std::string_view reconciliationPrefix = "Account storage needs reconciliation: ";

    // Loads the journal with its one-time account-policy migration (handing on `cursorAccountID`),
    // clears the observations and summaries, marks submissions in flight uncertain and stores the
    // result at once. With no journal file nothing is written and the state is the empty,
    // migrated one. Never fails: a load or that first store failing leaves the engine held over
    // the empty state with "Account routing held: " and the error in its issue. Paths are made
    // canonical on `blocking`; without one, at once where an operation is called.
    AccountRoutingEngine(const asio::any_io_executor& executor, RoutingJournal journal,
                         std::optional<std::string> cursorAccountID, const EngineFacilities& facilities,
                         asio::any_io_executor blocking = {});
    AccountRoutingEngine(const AccountRoutingEngine&) = delete;
    AccountRoutingEngine& operator=(const AccountRoutingEngine&) = delete;

    // The state for displays and for other engines' reads: account summaries and the evaluation
    // of the whole state at this moment added, the record lists cut to their newest entries
    // (decisions and handoffs 30, events 100, qualifications 20, reset samples 30, managed chats
    // all), the optional lists always present, and the checkpoint texts of handoffs and the goals
    // of managed chats left out.
    asio::awaitable<RoutingSnapshot> snapshot();

    // Builds the native context of a freshly observed Codex or Cursor account, with a budget taken
    // from the older queue settings, and registers it as discovered() does; gives the stored id.
    asio::awaitable<Uuid> migrateDefaultContext(DefaultContextRequest request);
    // Binds one automatic message to the account it goes out on: registers the request's context
    // as migrateDefaultContext() does (the registration stays, whatever follows), then refuses a
    // chat observed on another account ("The chat's account changed after observation") or a
    // context whose `surface` is disabled ("The account's selected execution surface is
    // disabled"), and otherwise admits the context with the request's fresh allowance, as
    // admission() does. Gives the context's id. The checks read the state as the registration
    // left it, in the same turn of the strand.
    asio::awaitable<Uuid> admitDefaultContext(DefaultContextRequest request,
                                              std::optional<Uuid> observedAccount,
                                              AgentExecutionSurface surface);

    // The number of adopted stores since construction; it changes exactly when the stored state
    // did.
    asio::awaitable<std::int64_t> revision();

    // Registers a verified Cursor context, with the budget of the older Cursor queue policy when
    // that policy names this account and no other budget is already in force for it; the
    // allowance is the one last observed for its binding. Gives the stored id.
    asio::awaitable<Uuid> inventoryCursor(AccountContext context, WorkQueueConfiguration legacy,
                                          AgentCapability capability);

    // Applies one of the user's routing commands.
    asio::awaitable<void> command(RoutingCommand command);

    // Merges a context found by native discovery into the stored accounts, keeping the user's
    // settings of the same binding and the strictest budget of the verified account's other
    // contexts, samples allowance resets, and replaces the account's observation. Stores only
    // when more than the verification time and the observation changed. Gives the stored id.
    asio::awaitable<Uuid> discovered(AccountContext context, std::optional<WorkAllowance> allowance,
                                     AgentCapability capability);

    // Replaces the observation of a stored account; unknown ids are ignored. Memory only, also
    // while held.
    asio::awaitable<void> observe(Uuid accountID, std::optional<WorkAllowance> allowance,
                                  AgentCapability capability);

    // The stored account a work target runs under, or nothing.
    asio::awaitable<std::optional<AccountContext>> account(WorkTarget target);

    // The one stored account of this product on this data root (and native account, when given);
    // nothing when none or several match.
    asio::awaitable<std::optional<AccountContext>> matching(AgentProduct product, std::string root,
                                                            std::optional<std::string> nativeAccount);

    // Admits the account for work now with the allowance just read from its usage service, as
    // AccountAdmission::make decides; an admitted account keeps that allowance as its observation
    // (memory only). Refused as unresolved while held.
    asio::awaitable<void> admission(Uuid accountID, WorkAllowance fresh);

    // The route decision for a queued task among the candidates (see RouteChoice::make); a
    // decision that changes what the task's latest stored one says is stored, at most
    // RouteChoice::maximumDecisions kept, the oldest dropped. Refused as without a project while
    // held. The task and the candidates are read, not copied, while the call runs: the caller
    // awaits it in the expression that passes them (a dispatch offers many candidates, and a
    // repeated decision should cost little more than the router's own).
    asio::awaitable<RouteDecision> choose(const WorkItem& task, std::span<const RoutingCandidate> candidates);

    // Refuses a move of the task's data to the account that the routing rules do not allow (see
    // the free validateDataAccess).
    asio::awaitable<void> validateDataAccess(WorkItem task, Uuid accountID);

    // The managed chat record of this chat in this project, or nothing.
    asio::awaitable<std::optional<ManagedChatRecord>> managedRecord(ConversationRef thread, Uuid projectID);

    // Stores the record in place of the one with its id, or adds it; an equal record stores nothing,
    // and a record beyond the limit of managed chats is refused.
    asio::awaitable<void> recordManagedChat(ManagedChatRecord record);

    // Whether the task is under automatic management (see the free autoManagementEnabled).
    asio::awaitable<bool> autoManagementEnabled(WorkItem task);

    // Prepares and stores the handoff of a queued task to `destination` on the account, or gives
    // the same prepared handoff again without storing (see HandoffPreparation::make).
    asio::awaitable<HandoffRecord> prepareHandoff(WorkItem item, WorkTarget destination, Uuid accountID,
                                                  bool sourceStopped);

    // Moves the handoff to `phase`, naming the run that carries it when given. A repeated report
    // changes nothing. Refused (invalid): "Unknown handoff"; "Stale or invalid handoff transition"
    // for a move the phase table does not allow or a run other than the recorded one.
    asio::awaitable<void> handoff(Uuid id, HandoffPhase phase, std::optional<Uuid> runID);

    // Records a metric event of the task at the current time, at most maximumMetricEvents kept,
    // unless it adds nothing (see metricEventCounts).
    asio::awaitable<void> record(RoutingMetricEvent::Kind kind, Uuid taskID);

    // Prepares and stores a pending transport test in the chat (see
    // TransportQualifications::prepare), at most TransportQualifications::maximumKept kept. Refused
    // as not an idle chat while held.
    asio::awaitable<NativeTransportQualification> prepareQualification(Uuid accountID, CodexWorkState chat,
                                                                       std::string fingerprint);

    // Stores the fingerprint of the account's proved command-line transport. Refused (invalid)
    // with "Native qualification account changed" when the account is gone or its binding is no
    // longer `binding`.
    asio::awaitable<void> recordCLIQualification(Uuid accountID, std::string fingerprint,
                                                 std::string binding);

    // Whether this delivery is a pending transport test's own (see TransportQualifications::permits).
    asio::awaitable<bool> permitsQualification(ConversationRef thread, std::string message,
                                               std::string fingerprint);

    // Confirms the pending test from the chat's reply and stores the transport's fingerprint on its
    // account; a reply that proves nothing stores nothing (see TransportQualifications::observed).
    asio::awaitable<void> observeQualification(Uuid id, CodexWorkState chat, std::string fingerprint);

    // The queue configuration with its older allowance fields derived from the account budgets
    // (see the free compatibilityConfiguration).
    asio::awaitable<WorkQueueConfiguration> compatibilityConfiguration(WorkQueueConfiguration configuration,
                                                                       std::string codexRoot);

    // Writes an edit of the queue configuration's older allowance fields into the one account
    // budget it concerns, through the budget command with that budget as the expected one (see
    // compatibilityBudgetCommand).
    asio::awaitable<void> applyCompatibilityBudget(WorkQueueConfiguration edited,
                                                   WorkQueueConfiguration previous, std::string codexRoot);

private:
    // The synchronous bodies, run on the strand.
    Uuid registerDiscovered(AccountContext context, const std::optional<WorkAllowance>& allowance,
                            const AgentCapability& capability);
    // The request's default context (its paths canonical), registered as discovered.
    Uuid registerDefaultContext(const DefaultContextRequest& request);
    // Admits the account for work now with the fresh allowance (see admission()).
    void admitNow(const Uuid& accountID, const WorkAllowance& fresh);
    // Refuses, as `unavailable` with the issue, while the engine is held.
    void requireWritable() const;
    // Validates, stores and adopts `next`, counting the revision. Refused while held; a refusal of
    // the validation changes nothing; a failed store holds the engine and is passed on.
    void persist(RoutingSnapshot next);

    asio::any_io_executor blocking_;
    RoutingJournal journal_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<IdSource> ids_;
    RoutingSnapshot value_;
    bool writable_ = true;
    std::int64_t epoch_ = 0;
};

} // namespace corvane
