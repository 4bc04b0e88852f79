#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorDesktopRegistration.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkReport.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/agents/AgentChats.hpp"
#include "engine/cursor/CursorAccountBinding.hpp"
#include "engine/cursor/CursorBackendConnections.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorChatCreation.hpp"
#include "engine/cursor/CursorDesktopDecisions.hpp"
#include "engine/cursor/CursorDispatch.hpp"
#include "engine/cursor/CursorHookBatch.hpp"
#include "engine/cursor/CursorHookIntake.hpp"
#include "engine/cursor/CursorPermissionDecisions.hpp"
#include "engine/cursor/CursorReadiness.hpp"
#include "engine/cursor/CursorSharedAccountRead.hpp"
#include "engine/cursor/CursorSnapshotRefresh.hpp"
#include "engine/cursor/CursorUsageReading.hpp"
#include "platform/async/Actor.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What the runtime and the tests may see of the backend's own flags.
struct CursorBackendStatus {
    bool paused = true;
    bool stopped = false;
    std::uint64_t creationGeneration = 0; // one more on every pause

    friend bool operator==(const CursorBackendStatus&, const CursorBackendStatus&) = default;
};

// The one actor through which the system works with Cursor. It keeps the durable registry
// ("registry.json" in its folder) and the managed command-line runs ("runs"), reads and verifies
// the selected Cursor account, believes and records Cursor's hook events, and publishes a
// CursorSnapshot that its owner refreshes. It reaches Cursor only through its installation and
// the injected connections.
//
// Registry rule: a change is made on a copy of the stored state, saved, and only then adopted;
// a failed save leaves the stored state as it was and shows its error as the snapshot's issue.
// Hook records are saved in batches that nothing else interrupts (CursorHookBatch).
//
// An actor: every operation runs on the backend's strand; the slow default readers (the agent
// tool's account query, the chat stores) run on the thread pool while the strand serves other
// calls, and each operation re-checks the account and the stopped flag where it resumes. The actor
// keeps the state and the strand; its parts make the decisions over the shared state, each for
// one concern: hooks, permissions, desktop decisions, the account, readiness and leases, usage,
// chat creation, dispatch and the snapshot refresh. The backend may be destroyed while operations
// are in flight: each holds the state and the parts until it has ended.
class CursorExecutionBackend final : public Actor, public AgentChats<CursorTargetReference> {
public:
    // Builds the registry ("registry.json" in `root`, of the facilities' user, over the
    // installation's ".cursor" folder) and loads it; a missing file gives the empty state. Throws
    // the registry's error when it cannot be loaded (a foreign file, a link, bad content). The
    // backend starts paused. The strand runs over `executor`; the default readers (and the managed
    // runs' reaping) run on `blocking`, the thread pool, so that a slow reading never holds up the
    // thread that serves the strand. The facilities' clock gives the wall time of every reading,
    // record, lease and verification; their ids name the dispatch intents.
    CursorExecutionBackend(const asio::any_io_executor& executor, const asio::any_io_executor& blocking,
                           CursorInstallation installation, const std::filesystem::path& root,
                           CursorBackendConnections connections, const EngineFacilities& facilities);
    // The same with the strand and the default readers on one executor, the thread pool.
    CursorExecutionBackend(const asio::any_io_executor& executor, CursorInstallation installation,
                           const std::filesystem::path& root, CursorBackendConnections connections,
                           const EngineFacilities& facilities);
    // Stops as shutdown() does, on the strand and without waiting: the agent tool's programs are
    // stopped and the account read in flight is cancelled, so that an operation in flight, which
    // holds the backend's state, ends early.
    ~CursorExecutionBackend();
    CursorExecutionBackend(const CursorExecutionBackend&) = delete;
    CursorExecutionBackend& operator=(const CursorExecutionBackend&) = delete;

    // The published state with the registry's reservations, and every chat without its messages
    // and final response.
    asio::awaitable<CursorSnapshot> snapshot();
    asio::awaitable<CursorBackendStatus> status();

    // Pausing ends every qualification lease and starts a new chat-creation generation; resuming
    // only clears the flag.
    asio::awaitable<void> setPaused(bool paused);
    // Stops for good: paused, leases ended, no selected desktop target, and the account read in
    // flight cancelled.
    asio::awaitable<void> shutdown();

    // Re-reads the account (at most every 30 s unless forced), the account's chats, the hook
    // observations, the prepared chats and the managed runs, and rebuilds the snapshot. Never
    // fails: a problem ends as a text in the snapshot.
    asio::awaitable<void> refresh(bool forceAccount);

    // The chats the work queue may consider: those of the last refresh that something vouches
    // for, while the account reading is at most 60 s old. Reads nothing.
    asio::awaitable<std::vector<CodexThreadState>> discover(ContinuationConfiguration configuration) override;

    // Believes a Cursor hook event and folds it into its chat's observation in the registry; true
    // only when the hook was accepted and the registry saved. The agent process the request names
    // must be the peer that sent it or one of the peer's ancestors; a request without a peer is
    // not believed. Hooks that arrive together share one save (CursorHookBatch).
    asio::awaitable<bool> record(HookRequest request, HookPeer peer);
    // The same for a hook whose answer does not wait for it: its sender is checked now, while it
    // waits for the answer, and it is queued on the strand at once, so it is recorded before any
    // hook or call that comes after it. Its outcome is dropped.
    static void recordInBackground(std::shared_ptr<CursorExecutionBackend> backend, HookRequest request,
                                   HookPeer peer);
    // Why a desktop hook was not accepted, for the runtime's log line.
    asio::awaitable<std::string> hookRejection(HookRequest request);
    // Whether Cursor's hook file carries the installed hook tool for every required event.
    asio::awaitable<void> setHooksInstalled(bool installed);

    // Whether the chat verifiably finished its turn (the expected one, when given): completed or
    // failed, seen by a stop hook of the installed Cursor at the account's current version, with
    // an account reading at most 60 s old. Every doubt gives false.
    asio::awaitable<bool> sourceStopped(CursorTargetReference chat, std::optional<std::string> expectedTurn);
    // The reports that managed runs left for the work queue, one per run at most.
    asio::awaitable<std::vector<WorkReport>> pendingReports();
    // Records the report as accepted in its run; DataFault (invalid) for a report of another
    // chat than its run's.
    asio::awaitable<void> acknowledge(WorkReport report);

    // Whether a verified shell or MCP request of Cursor's terminal agent or of a managed run may be
    // answered "allow" now. Before the running Cursor version proved permission handling, only
    // the permission test's own "ls -d ." passes, while exactly one test waits for it. Reads only.
    asio::awaitable<bool> permissionReady(HookRequest request);
    // Checks readiness again and records that a managed permission test's request was allowed;
    // the registry is saved also when nothing changed. Refusal (unavailable) when the request
    // is not ready; a failed save is thrown and changes nothing.
    asio::awaitable<void> markPermissionAllowed(HookRequest request);

    // A verified desktop shell request as the command that waits for Cursor's Run card, or why
    // it stays with the user.
    asio::awaitable<CursorDesktopRegistration> desktopApprovalCommand(HookRequest request);
    // A desktop file write outside every workspace root as the edit that waits for its card, or
    // why it stays with the user; nothing for any other request, including writes inside a
    // workspace. `home` is the user's home folder.
    asio::awaitable<std::optional<CursorDesktopRegistration>> desktopEditRequest(HookRequest request,
                                                                                 std::filesystem::path home);
    // Whether a registered command may still be approved: same account, chat and turn, the chat
    // running, the desktop target verified, and for an edit the same path outside every protected
    // place.
    asio::awaitable<bool> desktopApprovalCurrent(CursorPendingDesktopCommand command);

    // Reads the account again unless the last reading is at most 20 s old; a failed read keeps the
    // old account. Shares the read in flight with the refresh.
    asio::awaitable<void> ensureFreshAccount();
    // The verified Enterprise account as a routing account (reading at most 60 s old), or nothing.
    asio::awaitable<std::optional<AccountContext>> accountContext();
    // The same account narrowed to the selected, freshly verified and preflighted desktop chat.
    asio::awaitable<std::optional<AccountContext>> desktopAccountContext();
    // Makes the freshly read Enterprise account the authorised one. Binding another account clears
    // every recorded proof, the usage qualification, the leases and the admitted allowances; a
    // failed save changes nothing and is thrown.
    asio::awaitable<void> bindAccount(std::string accountID);
    // Records the review that nothing was pressed on a desktop-creation reservation whose chat
    // does not exist yet. Refusal (invalid) for an empty or over-long text or an
    // unknown or finished reservation.
    asio::awaitable<void> recordPrePressReview(Uuid reservationID, std::string review);

    // Whether the exact target can take work.
    asio::awaitable<AgentCapability> readiness(AgentTargetIdentity target) override;
    // The same for one message: a bounded test prompt passes on its valid lease to a preflighted
    // desktop chat.
    asio::awaitable<AgentCapability> readiness(AgentTargetIdentity target,
                                               std::optional<std::string> sending);
    // The chat's work state after a forced refresh, as running while an interactive terminal owns
    // it. Refusal (unavailable) when the snapshot has an issue or the chat is unverified.
    asio::awaitable<CodexWorkState> observe(CursorTargetReference thread,
                                            ContinuationConfiguration configuration) override;
    // Issues the chat's qualification lease for one bounded test prompt; Refusal for
    // another prompt, an unusable chat (Refusal (unavailable) unusableChat) or a replayed approval
    // check.
    asio::awaitable<void> prepareQualification(CursorTargetReference chat, std::string message,
                                               bool permission, std::optional<Uuid> approvalTest);

    // Reads the target's included allowance after a forced refresh and admits it for the target's
    // next send; a failed reading removes the admission. The account must be the bound one.
    asio::awaitable<WorkAllowance> allowance(AgentTargetIdentity identity,
                                             ContinuationConfiguration configuration) override;
    // A verified chat of the bound account on which its allowance can be read: a preflighted
    // desktop chat first, else a command-line chat of the installed agent tool once that surface
    // is qualified.
    asio::awaitable<std::optional<AgentTargetIdentity>> usageInventoryTarget();
    // Records the user's confirmed included monthly limit (1 to 1,000,000,000 cents) once Cursor's
    // own reading accepts it.
    asio::awaitable<void> qualifyUsage(std::int64_t includedMonthlyLimitCents);
    // The user-requested refresh and check of the selected desktop chat's reading, which renews
    // the stored qualification from the account.
    asio::awaitable<void> refreshUsageForQualification();
    // Has Cursor refresh its cached usage when the cached reading is stale: 30 s after an attempt
    // and 300 s after a success at the earliest, one at a time. Never fails.
    asio::awaitable<AgentCapability> refreshUsageIfNeeded();

    // Creates an empty desktop chat from the stopped, selected source chat under the caller's
    // reservation id, which is written to the registry first and never run twice while its outcome
    // is in doubt; a resolved reservation returns its chat.
    asio::awaitable<AgentTargetIdentity> prepareDesktop(CursorTargetReference source, Uuid reservationID);
    // The refusals of a qualification lease for a chat that cannot take it, and of a desktop
    // creation from a source that is no usable chat of the bound account.
    static constexpr std::string_view unusableChat = CursorReadiness::unusableChat;
    static constexpr std::string_view desktopPreconditions = CursorChatCreation::desktopPreconditions;
    // Records that a creation in doubt pressed nothing, which lets its reservation run again
    // while Cursor's conversations are as they were before it.
    asio::awaitable<void> reviewDesktopCreationNotPressed(Uuid reservationID, std::string reason);
    // Creates an empty command-line chat in the workspace under the caller's reservation id; a
    // pause does not refuse it.
    asio::awaitable<AgentTargetIdentity> prepareCLI(std::string workspace, Uuid reservationID);

    // Sends one turn to the chat through the desktop app, a managed run or the chat's original
    // terminal. The intent is saved before any route is tried and is never sent twice. Refusals
    // are CodexQueueError, a held delivery's sentence beginning with `couldNotDeliver`; errors of
    // the routes and of the registry pass through.
    asio::awaitable<void> deliver(CursorTargetReference thread, std::string message,
                                  ContinuationConfiguration configuration) override;
    // The Mac words it as it words Codex's, which Linux says too: it is no row of the wording table.
    static constexpr std::string_view couldNotDeliver =
        builtForTheMac ? "Could not start codex: " : "Could not deliver to Cursor: ";

    // The largest number of chat observations a hook keeps in the registry.
    static constexpr std::size_t maximumObservations = CursorHookIntake::maximumObservations;

private:
    // What the operations use, held by every operation until it ends (see the .cpp).
    struct Core;

    // Every operation but a hook's record starts by recording the hooks that came before it.
    template <class Operation>
    auto onStrand(Operation operation);

    std::shared_ptr<Core> core_;
};

} // namespace corvane
