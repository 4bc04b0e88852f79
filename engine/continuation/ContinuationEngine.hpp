#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "domain/work/ReceiptMatcher.hpp"
#include "domain/work/WorkRecoverySource.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "engine/continuation/AttachedWorkQueue.hpp"
#include "platform/async/Actor.hpp"
#include "storage/continuation/ContinuationJournal.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

class AccountRoutingEngine;
class AppPaths;

// Keeps Codex conversations going across usage limits. It owns the continuation journal and
// the worker snapshot it publishes; it learns about conversations only through the closures it
// is built with, plans and records continuation actions, takes the owner's worker commands and
// sends, arms a "Continue." for a conversation whose latest turn stopped at a usage limit,
// delivers the actions that fall due and confirms each delivery from the conversation's turns.
// When a work queue is attached it forwards the queue's commands and queries to it and keeps it
// informed of policy updates and desktop interactivity.
//
// Journal rule: every change of an action is appended to the journal before it is published
// (record()), and every configuration the engine adopts is journaled first, except the
// `stopped` flag that shutdown() sets. A failed append stops the engine's writes for the rest of
// its life: `writable` goes false, the snapshot's issue says why, and every command is refused
// with that issue.
//
// An actor: every operation runs on the engine's strand. The closures start on the strand and
// suspend the operation that called them; other operations may run meanwhile, so what matters
// is checked again after each wait.
class ContinuationEngine final : public Actor {
public:
    // The journal is compacted once this many of its actions are no longer needed
    // (continuation::compactableActions), at construction and by the first cycle after every
    // compactionInterval records, so that it does not grow without end.
    static constexpr std::size_t compactionThreshold = 64;
    static constexpr std::size_t compactionInterval = 256;

    // Reads every observed conversation.
    using Scan = std::function<asio::awaitable<ContinuationScan>(ContinuationConfiguration)>;
    // Reads one conversation by its key.
    using Read = std::function<asio::awaitable<CodexThreadState>(std::string, ContinuationConfiguration)>;
    // Hands a message to a conversation: the delivery itself.
    using Queue = std::function<asio::awaitable<void>(std::string, std::string, ContinuationConfiguration)>;
    // Readies a conversation before a delivery.
    using Prepare = std::function<asio::awaitable<void>(std::string, ContinuationConfiguration)>;
    // Asks for the admission of a resume on the conversation's account; the id, if any, names the
    // account reservation.
    using Admit = std::function<asio::awaitable<std::optional<Uuid>>(CodexThreadState, std::string,
                                                                     ContinuationConfiguration)>;

    // What the engine reaches the outside world through. `admit` and `prepare` may be empty
    // (no admission, no preparation); so may `workQueue` and `routing`. The runtime passes true
    // for both flags.
    struct Collaborators {
        Scan scan;
        Read read;
        Queue queue;
        std::shared_ptr<AttachedWorkQueue> workQueue{};
        Admit admit{};
        std::shared_ptr<AccountRoutingEngine> routing{}; // only held, for the due dispatch
        // Automatic resumes of desktop conversations wait while the desktop is not interactive.
        bool requiresInteractiveDesktop = true;
        // Automatic messages to Codex desktop conversations carry the dispatch marker.
        bool stampsAutomaticDesktopMessages = true;
        Prepare prepare{};
    };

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
    // journal. Blocks on the journal: build it off the main thread. `clock` stamps
    // everything the engine writes and must outlive it.
    ContinuationEngine(const asio::any_io_executor& executor, ContinuationJournal journal,
                       const AppPaths& paths, const ContinuationConfiguration& initial, const Clock& clock,
                       Collaborators collaborators);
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
    // Performs one worker command and answers the snapshot with a fresh heartbeat, or fails with
    // a Refusal or the error of the journal, a closure or the attached queue.
    asio::awaitable<WorkerSnapshot> command(WorkerCommand command);
    // Asks the next cycle whose discovery succeeds for a recovery pass over the unsent actions,
    // then runs a cycle; returns when that tick() returns, which is at once while another cycle
    // runs (the request then waits for a later cycle).
    asio::awaitable<void> recover();
    // One worker cycle, run at every refresh of the worker runtime: lifts a pause whose time has
    // come, discovers the conversations, reconciles what was handed over, ticks an attached work
    // queue and cancels the unsent actions of the chats it owns, arms resumes for usage-limit
    // failures, serves a recovery request, hands the due actions to the due dispatch and
    // reconciles once more. It never fails: every failure becomes the snapshot's issue, and its
    // connection carries the cycle's state. Returns at once, changing nothing, while another
    // cycle runs or the engine is inactive or its journal unwritable.
    asio::awaitable<void> tick();
    // Whether the runtime now keeps the machine awake.
    asio::awaitable<void> reportPowerAssertion(bool held);
    // Whether the user's desktop is available for interactive work; a change moves the admission
    // generation on. Mirrored into an attached queue.
    asio::awaitable<void> setWorkInteractive(bool interactive);
    // Arms one pending "Continue." for a conversation whose latest turn failed, unless the
    // failure is already covered, the conversation belongs to managed work or the work queue, or
    // automatic resuming does not apply to it. Fails only with the journal's error.
    asio::awaitable<void> armRecovery(CodexThreadState conversation);
    asio::awaitable<Flags> flags();

    // Takes one due unsent action through its guards and, when they all hold, journals its
    // submission intent, hands the message to `queue` and records the outcome: `queued`, back to
    // `waiting` when the failure proves nothing was delivered, or `uncertain`, never sent again.
    // A guard that fails either leaves the action untouched (the engine is not in a state to
    // send, or something changed while it waited) or records why it waits or no longer applies.
    // Fails only with the journal's error; nothing is sent after a failed intent.
    asio::awaitable<void> dispatchDue(Uuid id);
    // Settles a submitted action from its conversation's own turns: exactly one receipt proves
    // the delivery (`resumed`), several or none within 60 seconds of the submission make it
    // `uncertain`, and a resumed action gets its execution finished once its turn is over. Fails
    // only with the journal's error.
    asio::awaitable<void> confirmDelivery(ContinuationAction action);

private:
    // Every member below runs on the strand.
    asio::awaitable<WorkerSnapshot> perform(WorkerCommand command);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Snapshot&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Discover&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ConnectCodexDesktop&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::PrepareCodexDesktopChat&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Configure& configure);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Send& request);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Schedule& schedule);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Cancel& cancel);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ResolveContinuation& resolve);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Expedite& expedite);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Pause& pause);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::PauseUntil& pause);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Stop&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Resume&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::CancelApproval&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ApprovalShown&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Work& work);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkPage& page);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkCurrent&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkAssigned& assigned);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::WorkHistory& history);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Cursor&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::Routing&);
    asio::awaitable<WorkerSnapshot> handle(const workerCommand::ShowDashboard&);

    // The owner's send or schedule: one new pending action for the conversation, replacing its
    // unsent ones.
    asio::awaitable<void> send(std::string thread, std::string message, std::int64_t minutes);
    // The cycle's steps, run on the strand while `processing` is raised.
    asio::awaitable<void> runCycle();
    // Lifts a pause whose time has come; false when the pause command failed.
    asio::awaitable<bool> liftExpiredPause();
    // Discovers the conversations; the scan when it succeeded.
    asio::awaitable<std::optional<ContinuationScan>> discover();
    // Gives an attached work queue this cycle's activity, ticks it and reads back its page, the
    // chats it owns and the failures it continues.
    asio::awaitable<void> tickWorkQueue();
    // Arms a resume for each known scanned conversation with a failure; stops at a journal error.
    void armScanned(const ContinuationScan& scan);
    // The recovery pass: due unsent retries lose their retry time and failure count.
    void clearRetryTimes();
    // Publishes the scan's known conversations, connection and issue.
    void publishScan(const ContinuationScan& scan);
    // Cancels the unsent actions of the conversations the work queue owns.
    void cancelEnrolled();
    // Copies of the published actions that satisfy the predicate, in list order.
    template <class Predicate>
    std::vector<ContinuationAction> actionsWhere(Predicate predicate) const;
    // Journals a copy of the configuration and adopts it.
    void adopt(const ContinuationConfiguration& configuration);
    // Rule W1's steps after the queue accepted the command: ownership, enrolment pass, page.
    asio::awaitable<void> refreshAfterQueueCommand();
    void armRecoveryNow(const CodexThreadState& conversation);
    asio::awaitable<void> dispatch(Uuid id);
    asio::awaitable<void> confirm(ContinuationAction action);
    // The receipt matcher of the action's current submission, prepared once and kept while the
    // action awaits its confirmation, so that each cycle's read of a long conversation costs one
    // pass over its messages.
    const ReceiptMatcher& receiptMatcher(const ContinuationAction& action);
    // The published action with the id, as it stands now.
    std::optional<ContinuationAction> lookUp(const Uuid& id) const;
    // Whether another conversation that may be working, or another send still in flight,
    // occupies the workspace of the conversation about to receive the action `excluding`.
    bool workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding) const;
    WorkerSnapshot published() const;
    bool ownsThread(std::string_view thread) const;
    void requireActive() const;

    // Appends the action to the journal, then makes it the first entry of the published actions
    // and the only one with its id. A failed append stops the engine's writes (see the class
    // comment) and is rethrown.
    void record(const ContinuationAction& action);
    // Rewrites the journal without the records of the actions it no longer needs, when there are
    // enough of them, and forgets those actions; a failed rewrite leaves both as they were.
    void compactJournal();
    // Records a copy with the state, the reason and the date now.
    void update(const ContinuationAction& action, ContinuationState state, std::string reason);
    // Records a copy waiting for its next attempt: one more failure counted, `retryAt` moved on
    // by the back-off, the reason and the date now.
    void retryLater(const ContinuationAction& action, std::string reason);

    ContinuationJournal journal_;
    const Clock& clock_;
    Collaborators with_;
    WorkerSnapshot value_;
    bool active_ = true;
    bool processing_ = false;
    bool writable_ = true;
    bool recoveryRequested_ = true;
    std::unordered_set<std::string> ownedThreads_; // canonical text forms
    std::vector<WorkRecoverySource> recoverySources_;
    bool queueCommandInFlight_ = false;
    std::int64_t queuePage_ = 0;
    std::int64_t policyUpdates_ = 0;
    std::int64_t admissionGeneration_ = 0;
    bool interactive_ = false;
    std::vector<CodexThreadState> activityChats_;
    std::unordered_map<Uuid, ReceiptMatcher> receiptMatchers_; // by action id
    std::size_t recordsSinceCompaction_ = 0;
};

} // namespace corvane
