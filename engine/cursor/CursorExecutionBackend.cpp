/*
 * Puts the Cursor parts behind one object whose public calls run on a strand, so the parts can
 * share one state without locks. A call captures the core and its arguments in a lambda, moves to
 * the strand, has the waiting hooks recorded and then passes the work to the part responsible. The
 * two calls that take in hooks skip that recording step because they feed the batch themselves.
 * The strand orders work between suspension points, so another call may run while one awaits.
 * Destroying the backend stops the core on the strand and leaves the operations in flight to
 * release it.
 */
#include "engine/cursor/CursorExecutionBackend.hpp"

#include "networking/codex/CodexQueueError.hpp"

#include <boost/asio/post.hpp>
#include <utility>

namespace corvane {

// The state of a CursorExecutionBackend and its parts, apart from the backend object: every
// operation holds the core until it has ended, so a backend destroyed while an operation waits on
// the agent tool or a reader frees nothing that the operation still uses. Used on the backend's
// strand only.
struct CursorExecutionBackend::Core {
    // `connections` is moved into the state first, so the account read takes its tool from
    // `state_.connections`; the parameter is already moved from by then.
    Core(const Strand& strand, const asio::any_io_executor& blocking, CursorInstallation installation,
         const std::filesystem::path& root, CursorBackendConnections connections,
         const EngineFacilities& facilities)
        : state_(blocking, std::move(installation), root, std::move(connections), facilities)
        , accountRead_(strand, state_.connections.cli)
        , refresh_(state_, accountRead_)
        , hooks_(state_)
        , hookBatch_(state_, hooks_)
        , permissions_(state_, hooks_)
        , desktop_(state_)
        , binding_(state_, accountRead_, refresh_)
        , readiness_(state_)
        , usage_(state_, refresh_)
        , creation_(state_, refresh_)
        , dispatch_(state_, refresh_, readiness_) {}

    // Stops for good, as shutdown() and the backend's destructor ask: the agent tool's programs
    // are stopped and the account read in flight is cancelled.
    void stop() {
        // Both flags are set because setPaused(false) can clear `paused` later, while `stopped`
        // has no call here that resets it; a dispatch refuses on either one. A shutdown followed
        // by destruction runs this function twice.
        state_.paused = true;
        state_.stopped = true;
        // Dropping the leases keeps a turn prepared earlier from being sent under one.
        state_.qualifications.clear();
        state_.snapshot.selectedDesktopTarget.reset();
        state_.snapshot.selectedDesktopVerifiedAt.reset();
        state_.shutdown.request_stop();
        accountRead_.cancel();
    }

    // Members are built in the order declared here, whatever the initializer list says. The state
    // must come first because the other parts keep references to it, and a part that takes
    // another, such as the batch taking the hook intake, must follow it. Destruction runs in
    // reverse, so the state outlives its users.
    CursorBackendState state_;
    CursorSharedAccountRead accountRead_;
    CursorSnapshotRefresh refresh_;
    CursorHookIntake hooks_;
    CursorHookBatch hookBatch_;
    CursorPermissionDecisions permissions_;
    CursorDesktopDecisions desktop_;
    CursorAccountBinding binding_;
    CursorReadiness readiness_;
    CursorUsageReading usage_;
    CursorChatCreation creation_;
    CursorDispatch dispatch_;
};

// Uses the same executor for the strand and for blocking work, so the two share its threads. The
// other constructor keeps them apart.
CursorExecutionBackend::CursorExecutionBackend(const asio::any_io_executor& executor,
                                               CursorInstallation installation,
                                               const std::filesystem::path& root,
                                               CursorBackendConnections connections,
                                               const EngineFacilities& facilities)
    : CursorExecutionBackend(executor, executor, std::move(installation), root, std::move(connections),
                             facilities) {}

// The Actor base is initialized before `core_`, which is why strand() can already be used to build
// the core.
CursorExecutionBackend::CursorExecutionBackend(const asio::any_io_executor& executor,
                                               const asio::any_io_executor& blocking,
                                               CursorInstallation installation,
                                               const std::filesystem::path& root,
                                               CursorBackendConnections connections,
                                               const EngineFacilities& facilities)
    : Actor(executor)
    , core_(std::make_shared<Core>(strand(), blocking, std::move(installation), root, std::move(connections),
                                   facilities)) {}

// The stop is posted rather than run here because the destructor may be called on any thread,
// while the core belongs to the strand. Moving `core_` into the handler keeps the core alive until
// the stop has run.
CursorExecutionBackend::~CursorExecutionBackend() {
    // The operations in flight hold the core and end early once it is stopped; the last one to
    // end, or this handler when none is left, frees it.
    asio::post(strand(), [core = std::move(core_)] { core->stop(); });
}

// Hides Actor::onStrand so that the calls below have the waiting hooks recorded before their own
// work. If recordInBackground is followed by snapshot(), the hook's post reaches the strand first
// and the snapshot is copied after the hook is recorded. A new operation that reads or changes the
// state should go through this version.
template <class Operation>
auto CursorExecutionBackend::onStrand(Operation operation) {
    return Actor::onStrand([core = core_, operation = std::move(operation)]() mutable {
        core->hookBatch_.recordWaiting();
        // The operation is itself a coroutine lambda, whose captures live in the lambda object and
        // not in the coroutine frame. It is therefore moved into the outer lambda, which has to
        // last until the returned awaitable has finished.
        return operation();
    });
}

// Returns a copy completed with the preparations from the stored registry. Message texts and final
// responses are removed from the copy only; the state keeps its own.
asio::awaitable<CursorSnapshot> CursorExecutionBackend::snapshot() {
    return onStrand([core = core_]() -> asio::awaitable<CursorSnapshot> {
        CursorSnapshot published = core->state_.snapshot;
        published.preparations = core->state_.stored.preparations;
        published.desktopPreparations = core->state_.stored.desktopPreparations;
        for (CodexThreadState& chat : published.chats) {
            chat.messages.clear();
            chat.finalResponse.reset();
        }
        co_return published;
    });
}

asio::awaitable<CursorBackendStatus> CursorExecutionBackend::status() {
    return onStrand([core = core_]() -> asio::awaitable<CursorBackendStatus> {
        co_return CursorBackendStatus{core->state_.paused, core->state_.stopped,
                                      core->state_.creationGeneration};
    });
}

// Pausing drops the leases and raises the creation generation, even if the backend was paused
// already; resuming restores neither. If the generation was 5, a pause makes it 6 and it stays 6
// after resuming, so a caller that noted 5 from status() can tell that a pause came between.
asio::awaitable<void> CursorExecutionBackend::setPaused(bool paused) {
    return onStrand([core = core_, paused]() -> asio::awaitable<void> {
        core->state_.paused = paused;
        if (paused) {
            core->state_.qualifications.clear();
            ++core->state_.creationGeneration; // wraps at the 64-bit limit
        }
        co_return;
    });
}

// Stops on the strand, between the steps of other operations. One that is suspended meets the new
// flags when it resumes, which is why a dispatch checks them after its refresh.
asio::awaitable<void> CursorExecutionBackend::shutdown() {
    return onStrand([core = core_]() -> asio::awaitable<void> {
        core->stop();
        co_return;
    });
}

asio::awaitable<void> CursorExecutionBackend::refresh(bool forceAccount) {
    return onStrand([core = core_, forceAccount]() -> asio::awaitable<void> {
        co_await core->refresh_.run(forceAccount);
    });
}

// Answers from what the refresh part already holds and starts no refresh itself, unlike observe().
// The configuration has no effect on the result.
asio::awaitable<std::vector<CodexThreadState>>
CursorExecutionBackend::discover(ContinuationConfiguration /*configuration*/) {
    return onStrand([core = core_]() -> asio::awaitable<std::vector<CodexThreadState>> {
        co_return core->refresh_.discoverable();
    });
}

asio::awaitable<bool> CursorExecutionBackend::record(HookRequest request, HookPeer peer) {
    // A hook that is awaited joins the waiting batch rather than recording it.
    return Actor::onStrand(
        [core = core_, request = std::move(request), peer]() mutable -> asio::awaitable<bool> {
            // Worked out in a statement of its own because the next line moves the request, and
            // the order in which a call's arguments are evaluated is not fixed.
            const CursorHookCaller caller = CursorHookCaller::of(request, peer);
            co_return co_await core->hookBatch_.record(std::move(request), caller);
        });
}

// Returns without waiting for the hook to be recorded, and the caller gets no result. The posted
// handler holds the core and not the backend, so a queued hook does not delay the backend's
// destruction.
void CursorExecutionBackend::recordInBackground(std::shared_ptr<CursorExecutionBackend> backend,
                                                HookRequest request, HookPeer peer) {
    // Worked out on the calling thread, before the request is moved into the handler, whereas
    // record() does this once it is on the strand.
    const CursorHookCaller caller = CursorHookCaller::of(request, peer);
    // One post onto the strand, made now: every later call reaches the strand after it.
    const Strand strand = backend->strand();
    asio::post(strand, [core = backend->core_, strand, request = std::move(request), caller]() mutable {
        // The reference is taken before `core` is moved away in the next statement. It stays valid
        // because the moved pointer still owns the core that contains the batch.
        CursorHookBatch& batch = core->hookBatch_;
        batch.add(std::move(request), caller, strand, std::move(core));
    });
}

asio::awaitable<std::string> CursorExecutionBackend::hookRejection(HookRequest request) {
    return onStrand([core = core_, request = std::move(request)]() -> asio::awaitable<std::string> {
        co_return core->hooks_.rejection(request);
    });
}

// Updates the published capability and installs or removes nothing. The change is made in the
// snapshot and not in the stored registry.
asio::awaitable<void> CursorExecutionBackend::setHooksInstalled(bool installed) {
    return onStrand([core = core_, installed]() -> asio::awaitable<void> {
        core->state_.snapshot.hooks = installed
                                          ? AgentCapability{true, "Cursor native hooks installed"}
                                          : AgentCapability{false, "Install Cursor hooks from Settings"};
        co_return;
    });
}

// The arguments are taken by value and moved into the lambda, here and in the calls below, because
// the work may start or resume after the caller's own objects have gone.
asio::awaitable<bool> CursorExecutionBackend::sourceStopped(CursorTargetReference chat,
                                                            std::optional<std::string> expectedTurn) {
    return onStrand([core = core_, chat = std::move(chat),
                     expectedTurn = std::move(expectedTurn)]() -> asio::awaitable<bool> {
        co_return core->readiness_.isSourceStopped(chat, expectedTurn);
    });
}

asio::awaitable<std::vector<WorkReport>> CursorExecutionBackend::pendingReports() {
    return onStrand([core = core_]() -> asio::awaitable<std::vector<WorkReport>> {
        co_return core->state_.runs.pendingReports();
    });
}

asio::awaitable<void> CursorExecutionBackend::acknowledge(WorkReport report) {
    return onStrand([core = core_, report = std::move(report)]() -> asio::awaitable<void> {
        core->state_.runs.acknowledge(report);
        co_return;
    });
}

// The answer holds for the moment it is given. markPermissionAllowed() is a separate turn on the
// strand, so hooks, a pause or a shutdown can come between the two.
asio::awaitable<bool> CursorExecutionBackend::permissionReady(HookRequest request) {
    return onStrand([core = core_, request = std::move(request)]() -> asio::awaitable<bool> {
        co_return core->permissions_.isReady(request);
    });
}

asio::awaitable<void> CursorExecutionBackend::markPermissionAllowed(HookRequest request) {
    return onStrand([core = core_, request = std::move(request)]() -> asio::awaitable<void> {
        core->permissions_.markAllowed(request);
        co_return;
    });
}

asio::awaitable<CursorDesktopRegistration>
CursorExecutionBackend::desktopApprovalCommand(HookRequest request) {
    return onStrand(
        [core = core_, request = std::move(request)]() -> asio::awaitable<CursorDesktopRegistration> {
            co_return core->desktop_.approvalCommand(request);
        });
}

asio::awaitable<std::optional<CursorDesktopRegistration>>
CursorExecutionBackend::desktopEditRequest(HookRequest request, std::filesystem::path home) {
    return onStrand([core = core_, request = std::move(request),
                     home = std::move(home)]() -> asio::awaitable<std::optional<CursorDesktopRegistration>> {
        co_return core->desktop_.editRequest(request, home);
    });
}

// Compares a command registered earlier with the state as it is now, so it has to be asked again
// when the approval is due; an earlier true does not carry over.
asio::awaitable<bool> CursorExecutionBackend::desktopApprovalCurrent(CursorPendingDesktopCommand command) {
    return onStrand([core = core_, command = std::move(command)]() -> asio::awaitable<bool> {
        co_return core->desktop_.isCurrent(command);
    });
}

// Binding and refresh share one account read, the one that stop() cancels, so a shutdown reaches a
// read started from here too.
asio::awaitable<void> CursorExecutionBackend::ensureFreshAccount() {
    return onStrand([core = core_]() -> asio::awaitable<void> { co_await core->binding_.ensureFresh(); });
}

// Unlike ensureFreshAccount(), this awaits no account read and answers from what the binding part
// holds. A caller that needs a current account awaits that call first.
asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::accountContext() {
    return onStrand([core = core_]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return core->binding_.context();
    });
}

asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::desktopAccountContext() {
    return onStrand([core = core_]() -> asio::awaitable<std::optional<AccountContext>> {
        co_return core->binding_.desktopContext();
    });
}

asio::awaitable<void> CursorExecutionBackend::bindAccount(std::string accountID) {
    return onStrand([core = core_, accountID = std::move(accountID)]() -> asio::awaitable<void> {
        co_await core->binding_.bind(accountID);
    });
}

asio::awaitable<void> CursorExecutionBackend::recordPrePressReview(Uuid reservationID, std::string review) {
    return onStrand([core = core_, reservationID, review = std::move(review)]() -> asio::awaitable<void> {
        core->creation_.recordReview(reservationID, review);
        co_return;
    });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target) {
    return onStrand([core = core_, target = std::move(target)]() -> asio::awaitable<AgentCapability> {
        co_return core->readiness_.readiness(target);
    });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target,
                                                                   std::optional<std::string> sending) {
    return onStrand([core = core_, target = std::move(target),
                     sending = std::move(sending)]() -> asio::awaitable<AgentCapability> {
        co_return core->readiness_.readiness(target, sending);
    });
}

// Forces a refresh before reading the chat, the same pair of steps with which a dispatch begins.
// An error from either step reaches the caller unchanged here, while a dispatch turns it into a
// couldNotRun.
asio::awaitable<CodexWorkState> CursorExecutionBackend::observe(CursorTargetReference thread,
                                                                ContinuationConfiguration /*configuration*/) {
    return onStrand([core = core_, thread = std::move(thread)]() -> asio::awaitable<CodexWorkState> {
        co_await core->refresh_.run(true);
        co_return core->readiness_.observedState(thread);
    });
}

// Prepares the lease that a later deliver() checks against the target and the message. It is gone
// once that turn's intent is saved, and a pause or shutdown in between clears it, so it has to be
// issued again for another turn.
asio::awaitable<void> CursorExecutionBackend::prepareQualification(CursorTargetReference chat,
                                                                   std::string message, bool permission,
                                                                   std::optional<Uuid> approvalTest) {
    return onStrand([core = core_, chat = std::move(chat), message = std::move(message), permission,
                     approvalTest]() -> asio::awaitable<void> {
        core->readiness_.issueQualification(chat, message, permission, approvalTest);
        co_return;
    });
}

// Comes before deliver() for a desktop turn, and for a marked command-line turn without a lease.
// Such a send takes the target's entry out of the admissions, so one admission covers at most one
// of them and a retry has to ask again.
asio::awaitable<WorkAllowance>
CursorExecutionBackend::allowance(AgentTargetIdentity identity, ContinuationConfiguration /*configuration*/) {
    return onStrand([core = core_, identity = std::move(identity)]() -> asio::awaitable<WorkAllowance> {
        co_return co_await core->usage_.admit(identity);
    });
}

asio::awaitable<std::optional<AgentTargetIdentity>> CursorExecutionBackend::usageInventoryTarget() {
    return onStrand([core = core_]() -> asio::awaitable<std::optional<AgentTargetIdentity>> {
        co_return core->usage_.inventoryTarget();
    });
}

asio::awaitable<void> CursorExecutionBackend::qualifyUsage(std::int64_t includedMonthlyLimitCents) {
    return onStrand([core = core_, includedMonthlyLimitCents]() -> asio::awaitable<void> {
        co_await core->usage_.qualify(includedMonthlyLimitCents);
    });
}

asio::awaitable<void> CursorExecutionBackend::refreshUsageForQualification() {
    return onStrand(
        [core = core_]() -> asio::awaitable<void> { co_await core->usage_.refreshForQualification(); });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::refreshUsageIfNeeded() {
    return onStrand([core = core_]() -> asio::awaitable<AgentCapability> {
        co_return co_await core->usage_.refreshIfNeeded();
    });
}

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareDesktop(CursorTargetReference source,
                                                                            Uuid reservationID) {
    return onStrand(
        [core = core_, source = std::move(source), reservationID]() -> asio::awaitable<AgentTargetIdentity> {
            co_return co_await core->creation_.createDesktop(source, reservationID);
        });
}

asio::awaitable<void> CursorExecutionBackend::reviewDesktopCreationNotPressed(Uuid reservationID,
                                                                              std::string reason) {
    return onStrand([core = core_, reservationID, reason = std::move(reason)]() -> asio::awaitable<void> {
        co_await core->creation_.reviewNotPressed(reservationID, reason);
    });
}

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareCLI(std::string workspace,
                                                                        Uuid reservationID) {
    return onStrand([core = core_, workspace = std::move(workspace),
                     reservationID]() -> asio::awaitable<AgentTargetIdentity> {
        co_return co_await core->creation_.createCLI(workspace, reservationID);
    });
}

// Runs the dispatch and rewords one kind of refusal. A couldNotRun gets a common sentence but
// keeps its detail and its lasting flag. Other kinds, such as the rejection of a turn that already
// has an intent, pass unchanged, so the caller can still tell a held turn from one to reconcile.
// Errors of other types, such as the refusal for an absent desktop app, are not caught here.
asio::awaitable<void> CursorExecutionBackend::deliver(CursorTargetReference thread, std::string message,
                                                      ContinuationConfiguration configuration) {
    return onStrand([core = core_, thread = std::move(thread), message = std::move(message),
                     configuration = std::move(configuration)]() -> asio::awaitable<void> {
        try {
            co_await core->dispatch_.send(thread, message, configuration);
        } catch (const CodexQueueError& error) {
            // The steps of a Cursor delivery say why it was held as codex's do; the sentence
            // names what could not be done.
            if (error.kind() != CodexQueueError::Kind::couldNotRun)
                throw;
            throw CodexQueueError::couldNotRun(couldNotDeliver, error.detail(), error.lasting());
        }
    });
}

} // namespace corvane
