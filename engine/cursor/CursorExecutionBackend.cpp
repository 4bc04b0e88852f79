#include "engine/cursor/CursorExecutionBackend.hpp"

#include "networking/codex/CodexQueueError.hpp"

#include <boost/asio/post.hpp>
#include <utility>

namespace corvane {

CursorExecutionBackend::CursorExecutionBackend(const asio::any_io_executor& executor,
                                               CursorInstallation installation,
                                               const std::filesystem::path& root,
                                               CursorBackendConnections connections,
                                               const EngineFacilities& facilities)
    : CursorExecutionBackend(executor, executor, std::move(installation), root, std::move(connections),
                             facilities) {}

CursorExecutionBackend::CursorExecutionBackend(const asio::any_io_executor& executor,
                                               const asio::any_io_executor& blocking,
                                               CursorInstallation installation,
                                               const std::filesystem::path& root,
                                               CursorBackendConnections connections,
                                               const EngineFacilities& facilities)
    : Actor(executor)
    , state_(blocking, std::move(installation), root, std::move(connections), facilities)
    , accountRead_(strand(), state_.connections.cli)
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

asio::awaitable<CursorSnapshot> CursorExecutionBackend::snapshot() {
    return onStrand([this]() -> asio::awaitable<CursorSnapshot> {
        CursorSnapshot published = state_.snapshot;
        published.preparations = state_.stored.preparations;
        published.desktopPreparations = state_.stored.desktopPreparations;
        for (CodexThreadState& chat : published.chats) {
            chat.messages.clear();
            chat.finalResponse.reset();
        }
        co_return published;
    });
}

asio::awaitable<CursorBackendStatus> CursorExecutionBackend::status() {
    return onStrand([this]() -> asio::awaitable<CursorBackendStatus> {
        co_return CursorBackendStatus{state_.paused, state_.stopped, state_.creationGeneration};
    });
}

asio::awaitable<void> CursorExecutionBackend::setPaused(bool paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        state_.paused = paused;
        if (paused) {
            state_.qualifications.clear();
            ++state_.creationGeneration; // wraps at the 64-bit limit
        }
        co_return;
    });
}

asio::awaitable<void> CursorExecutionBackend::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        state_.paused = true;
        state_.stopped = true;
        state_.qualifications.clear();
        state_.snapshot.selectedDesktopTarget.reset();
        state_.snapshot.selectedDesktopVerifiedAt.reset();
        state_.shutdown.request_stop();
        accountRead_.cancel();
        co_return;
    });
}

asio::awaitable<void> CursorExecutionBackend::refresh(bool forceAccount) {
    return onStrand([this, forceAccount]() -> asio::awaitable<void> { co_await refresh_.run(forceAccount); });
}

asio::awaitable<std::vector<CodexThreadState>>
CursorExecutionBackend::discover(ContinuationConfiguration /*configuration*/) {
    return onStrand(
        [this]() -> asio::awaitable<std::vector<CodexThreadState>> { co_return refresh_.discoverable(); });
}

asio::awaitable<bool> CursorExecutionBackend::record(HookRequest request, HookPeer peer) {
    // A hook that is awaited joins the waiting batch rather than recording it.
    return Actor::onStrand([this, request = std::move(request), peer]() mutable -> asio::awaitable<bool> {
        const CursorHookCaller caller = CursorHookCaller::of(request, peer);
        co_return co_await hookBatch_.record(std::move(request), caller);
    });
}

void CursorExecutionBackend::recordInBackground(std::shared_ptr<CursorExecutionBackend> backend,
                                                HookRequest request, HookPeer peer) {
    const CursorHookCaller caller = CursorHookCaller::of(request, peer);
    // One post onto the strand, made now: every later call reaches the strand after it.
    const Strand strand = backend->strand();
    asio::post(strand, [backend = std::move(backend), request = std::move(request), caller]() mutable {
        CursorHookBatch& batch = backend->hookBatch_;
        const asio::any_io_executor executor = backend->strand();
        batch.add(std::move(request), caller, executor, std::move(backend));
    });
}

asio::awaitable<std::string> CursorExecutionBackend::hookRejection(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<std::string> {
        co_return hooks_.rejection(request);
    });
}

asio::awaitable<void> CursorExecutionBackend::setHooksInstalled(bool installed) {
    return onStrand([this, installed]() -> asio::awaitable<void> {
        state_.snapshot.hooks = installed ? AgentCapability{true, "Cursor native hooks installed"}
                                          : AgentCapability{false, "Install Cursor hooks from Settings"};
        co_return;
    });
}

asio::awaitable<bool> CursorExecutionBackend::sourceStopped(CursorTargetReference chat,
                                                            std::optional<std::string> expectedTurn) {
    return onStrand(
        [this, chat = std::move(chat), expectedTurn = std::move(expectedTurn)]() -> asio::awaitable<bool> {
            co_return readiness_.isSourceStopped(chat, expectedTurn);
        });
}

asio::awaitable<std::vector<WorkReport>> CursorExecutionBackend::pendingReports() {
    return onStrand(
        [this]() -> asio::awaitable<std::vector<WorkReport>> { co_return state_.runs.pendingReports(); });
}

asio::awaitable<void> CursorExecutionBackend::acknowledge(WorkReport report) {
    return onStrand([this, report = std::move(report)]() -> asio::awaitable<void> {
        state_.runs.acknowledge(report);
        co_return;
    });
}

asio::awaitable<bool> CursorExecutionBackend::permissionReady(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<bool> {
        co_return permissions_.isReady(request);
    });
}

asio::awaitable<void> CursorExecutionBackend::markPermissionAllowed(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<void> {
        permissions_.markAllowed(request);
        co_return;
    });
}

asio::awaitable<CursorDesktopRegistration>
CursorExecutionBackend::desktopApprovalCommand(HookRequest request) {
    return onStrand([this, request = std::move(request)]() -> asio::awaitable<CursorDesktopRegistration> {
        co_return desktop_.approvalCommand(request);
    });
}

asio::awaitable<std::optional<CursorDesktopRegistration>>
CursorExecutionBackend::desktopEditRequest(HookRequest request, std::filesystem::path home) {
    return onStrand([this, request = std::move(request),
                     home = std::move(home)]() -> asio::awaitable<std::optional<CursorDesktopRegistration>> {
        co_return desktop_.editRequest(request, home);
    });
}

asio::awaitable<bool> CursorExecutionBackend::desktopApprovalCurrent(CursorPendingDesktopCommand command) {
    return onStrand([this, command = std::move(command)]() -> asio::awaitable<bool> {
        co_return desktop_.isCurrent(command);
    });
}

asio::awaitable<void> CursorExecutionBackend::ensureFreshAccount() {
    return onStrand([this]() -> asio::awaitable<void> { co_await binding_.ensureFresh(); });
}

asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::accountContext() {
    return onStrand(
        [this]() -> asio::awaitable<std::optional<AccountContext>> { co_return binding_.context(); });
}

asio::awaitable<std::optional<AccountContext>> CursorExecutionBackend::desktopAccountContext() {
    return onStrand(
        [this]() -> asio::awaitable<std::optional<AccountContext>> { co_return binding_.desktopContext(); });
}

asio::awaitable<void> CursorExecutionBackend::bindAccount(std::string accountID) {
    return onStrand([this, accountID = std::move(accountID)]() -> asio::awaitable<void> {
        co_await binding_.bind(accountID);
    });
}

asio::awaitable<void> CursorExecutionBackend::recordPrePressReview(Uuid reservationID, std::string review) {
    return onStrand([this, reservationID, review = std::move(review)]() -> asio::awaitable<void> {
        creation_.recordReview(reservationID, review);
        co_return;
    });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target) {
    return onStrand([this, target = std::move(target)]() -> asio::awaitable<AgentCapability> {
        co_return readiness_.readiness(target);
    });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::readiness(AgentTargetIdentity target,
                                                                   std::optional<std::string> sending) {
    return onStrand([this, target = std::move(target),
                     sending = std::move(sending)]() -> asio::awaitable<AgentCapability> {
        co_return readiness_.readiness(target, sending);
    });
}

asio::awaitable<CodexWorkState> CursorExecutionBackend::observe(CursorTargetReference thread,
                                                                ContinuationConfiguration /*configuration*/) {
    return onStrand([this, thread = std::move(thread)]() -> asio::awaitable<CodexWorkState> {
        co_await refresh_.run(true);
        co_return readiness_.observedState(thread);
    });
}

asio::awaitable<void> CursorExecutionBackend::prepareQualification(CursorTargetReference chat,
                                                                   std::string message, bool permission,
                                                                   std::optional<Uuid> approvalTest) {
    return onStrand([this, chat = std::move(chat), message = std::move(message), permission,
                     approvalTest]() -> asio::awaitable<void> {
        readiness_.issueQualification(chat, message, permission, approvalTest);
        co_return;
    });
}

asio::awaitable<WorkAllowance>
CursorExecutionBackend::allowance(AgentTargetIdentity identity, ContinuationConfiguration /*configuration*/) {
    return onStrand([this, identity = std::move(identity)]() -> asio::awaitable<WorkAllowance> {
        co_return co_await usage_.admit(identity);
    });
}

asio::awaitable<std::optional<AgentTargetIdentity>> CursorExecutionBackend::usageInventoryTarget() {
    return onStrand([this]() -> asio::awaitable<std::optional<AgentTargetIdentity>> {
        co_return usage_.inventoryTarget();
    });
}

asio::awaitable<void> CursorExecutionBackend::qualifyUsage(std::int64_t includedMonthlyLimitCents) {
    return onStrand([this, includedMonthlyLimitCents]() -> asio::awaitable<void> {
        co_await usage_.qualify(includedMonthlyLimitCents);
    });
}

asio::awaitable<void> CursorExecutionBackend::refreshUsageForQualification() {
    return onStrand([this]() -> asio::awaitable<void> { co_await usage_.refreshForQualification(); });
}

asio::awaitable<AgentCapability> CursorExecutionBackend::refreshUsageIfNeeded() {
    return onStrand(
        [this]() -> asio::awaitable<AgentCapability> { co_return co_await usage_.refreshIfNeeded(); });
}

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareDesktop(CursorTargetReference source,
                                                                            Uuid reservationID) {
    return onStrand(
        [this, source = std::move(source), reservationID]() -> asio::awaitable<AgentTargetIdentity> {
            co_return co_await creation_.createDesktop(source, reservationID);
        });
}

asio::awaitable<void> CursorExecutionBackend::reviewDesktopCreationNotPressed(Uuid reservationID,
                                                                              std::string reason) {
    return onStrand([this, reservationID, reason = std::move(reason)]() -> asio::awaitable<void> {
        co_await creation_.reviewNotPressed(reservationID, reason);
    });
}

asio::awaitable<AgentTargetIdentity> CursorExecutionBackend::prepareCLI(std::string workspace,
                                                                        Uuid reservationID) {
    return onStrand(
        [this, workspace = std::move(workspace), reservationID]() -> asio::awaitable<AgentTargetIdentity> {
            co_return co_await creation_.createCLI(workspace, reservationID);
        });
}

asio::awaitable<void> CursorExecutionBackend::deliver(CursorTargetReference thread, std::string message,
                                                      ContinuationConfiguration configuration) {
    return onStrand([this, thread = std::move(thread), message = std::move(message),
                     configuration = std::move(configuration)]() -> asio::awaitable<void> {
        try {
            co_await dispatch_.send(thread, message, configuration);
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
