#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Clock.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/continuation/ContinuationCommand.hpp"
#include "engine/continuation/ContinuationPorts.hpp"
#include "engine/continuation/ContinuationStore.hpp"
#include "platform/async/Actor.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

class AppPaths;

// Keeps Codex conversations going across usage limits. It owns the continuation journal and
// the worker snapshot it publishes; it learns about conversations only through the ports it is
// built with (ContinuationPorts), plans and records continuation actions, takes the owner's worker commands
// and sends, arms a "Continue." for a conversation whose latest turn stopped at a usage limit, delivers the
// actions that fall due and confirms each delivery from the conversation's turns. When a work queue is
// attached it forwards the queue's commands and queries to it and keeps it informed of policy updates and
// desktop interactivity.
//
// Journal rule (ContinuationStore): every change of an action is appended to the journal before
// it is published, and every configuration the engine adopts is journaled first, except the
// `stopped` flag that shutdown() sets. A failed append stops the engine's writes for the rest of
// its life: `writable` goes false, the snapshot's issue says why (and, when the file failed, what
// brings the engine back: see journalStop::issue), and every command is refused with that issue.
//
// The engine keeps its strand and its parts, plain classes that run on the strand and each keep
// what they decide by: the worker commands (WorkerCommandHandler, with OwnerSend; the queue page
// the owner views), the cycle (ContinuationCycle; whether one runs), the arming of resumes
// (RecoveryArming; the request for a recovery pass), the due dispatch (DueDispatch; the admission
// generation, the policy updates under way, desktop interactivity and the lasting start
// failures), the confirmation of deliveries (DeliveryConfirmation; the receipt matchers), the
// conversations of the last discovery and the workspaces they occupy (ChatActivity) and what an
// attached queue owns (WorkQueueOwnership). They share only ContinuationEngineState: the store,
// the id source and whether the engine still runs.
//
// An actor: every operation runs on the engine's strand. The ports' operations start on the
// strand and suspend the operation that called them; other operations may run meanwhile, so what matters
// is checked again after each wait.
class ContinuationEngine final : public Actor {
public:
    // When the journal is compacted (ContinuationStore).
    static constexpr std::size_t compactionThreshold = ContinuationStore::compactionThreshold;
    static constexpr std::size_t compactionInterval = ContinuationStore::compactionInterval;

    // The engine's counters and flags, for diagnostics.
    struct Flags {
        bool active = true;
        bool processing = false;
        bool writable = true;
        bool recoveryRequested = true;
        bool queueCommandInFlight = false;
        bool interactive = false;
        std::int64_t queuePage = 0;
        std::int64_t policyUpdates = 0;
        std::int64_t admissionGeneration = 0;
        Date heartbeat{}; // as stored: when the engine was built or its last cycle began
        friend bool operator==(const Flags&, const Flags&) = default;
    };

    // Builds a fully restored engine or fails with the journal's error: migrates the journal
    // (the older logs, and `initial` as the first configuration of an empty journal), adopts the
    // configuration recorded last (`initial` when none is), loads the actions and restores those
    // a previous run left half done, appending each restored action once, then compacts the
    // journal. Blocks on the journal: build it off the main thread. The facilities' clock
    // stamps everything the engine writes; their ids name its new actions and attempts.
    ContinuationEngine(const asio::any_io_executor& executor, ContinuationJournal journal,
                       const AppPaths& paths, const ContinuationConfiguration& initial,
                       const EngineFacilities& facilities, ContinuationPorts ports);
    ContinuationEngine(const ContinuationEngine&) = delete;
    ContinuationEngine& operator=(const ContinuationEngine&) = delete;
    ~ContinuationEngine();

    // The published state with a fresh heartbeat; the stored heartbeat does not move.
    asio::awaitable<WorkerSnapshot> snapshot();
    // Clears `stopped` and, when given, sets `paused` and clears `pauseUntil`; journals the
    // configuration, then adopts it. Fails with the journal's error, changing nothing.
    asio::awaitable<void> activateForApp(std::optional<bool> paused);
    // Makes the engine inactive for good and shows its configuration stopped, without writing
    // the journal; an attached queue's preflight is invalidated.
    asio::awaitable<void> shutdown();
    // One boundary of a policy update: counts begins minus ends, never below 0, and moves the
    // admission generation on; mirrored into an attached queue.
    asio::awaitable<void> policyUpdate(bool begin);
    // Performs one of the engine's worker commands and answers the snapshot with a fresh
    // heartbeat, or fails with a Refusal or the error of the journal, a port or the attached queue.
    template <ContinuationCommand Case>
    asio::awaitable<WorkerSnapshot> command(Case command);
    // Asks the next cycle whose discovery succeeds for a recovery pass over the unsent actions,
    // then runs a cycle; returns when that tick() returns, which is at once while another cycle
    // runs (the request then waits for a later cycle).
    asio::awaitable<void> recover();
    // One worker cycle (ContinuationCycle), run at every refresh of the worker runtime. It never
    // fails. Returns at once, changing nothing, while another cycle runs or the engine is inactive
    // or its journal unwritable.
    asio::awaitable<void> tick();
    // Whether the runtime now keeps the machine awake.
    asio::awaitable<void> reportPowerAssertion(bool held);
    // Whether the user's desktop is available for interactive work; a change moves the admission
    // generation on. Mirrored into an attached queue.
    asio::awaitable<void> setWorkInteractive(bool interactive);
    // Arms one pending "Continue." for a conversation whose latest turn failed (RecoveryArming).
    // Fails only with the journal's error.
    asio::awaitable<void> armRecovery(CodexThreadState conversation);
    asio::awaitable<Flags> flags();

    // Takes one due unsent action through its guards and, when they all hold, sends it and
    // records the outcome (DueDispatch). Fails only with the journal's error; nothing is sent
    // after a failed intent.
    asio::awaitable<void> dispatchDue(Uuid id);
    // Settles a submitted action from its conversation's own turns (DeliveryConfirmation). Fails
    // only with the journal's error.
    asio::awaitable<void> confirmDelivery(ContinuationAction action);

private:
    struct Parts;

    ContinuationPorts with_;
    std::unique_ptr<Parts> parts_;
};

} // namespace corvane
