/*
 * Turns Cursor commands into calls on the Cursor runtime, its execution backend or the
 * continuation engine, and answers with the engine's snapshot. perform passes the command through
 * run, whose boolean tells answer whether to take the Cursor accounts into inventory before that
 * snapshot. Chat creation, its setup actions and the usage refresh first pass desktopGate, which
 * refuses them while managed work has the desktop reserved. approvalCheck takes its own path: it
 * verifies chat, account and allowance in turn and then delivers through the backend directly
 * instead of through the engine.
 */
#include "app/worker/CursorProcedures.hpp"

#include "app/CursorRuntime.hpp"
#include "app/services/SystemServices.hpp"
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/session/DesktopSession.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {
namespace {

namespace asio = boost::asio;
using SetupAction = CursorDesktopCreation::SetupAction;

constexpr std::string_view creationSetupWaits = "Cursor setup waits while managed work owns the desktop";
constexpr std::string_view creationWaits = "Cursor chat creation waits while managed work owns the desktop";
constexpr std::string_view usageRefreshWaits =
    "Native usage refresh waits while managed work owns the desktop";
constexpr std::string_view selectOneChat = "Select one idle, verified local Cursor chat";
constexpr std::string_view ambiguousAccount = "The exact desktop account is ambiguous";
constexpr std::string_view stoppedBeforeSubmission = "Approval check stopped before submission";

// The Cursor chat a command names; nothing when its text names no Cursor chat.
std::optional<CursorTargetReference> namedChat(const ChatDesignation& thread) {
    // Two cases end in nothing: the text holds no conversation reference at all, or it holds one
    // that is not a Cursor target.
    const std::optional<ConversationRef>& named = thread.reference();
    return named ? named->cursorTarget() : std::nullopt;
}

// The chat a qualification command names; a text that names no Cursor chat names no chat that
// could take the prompt.
CursorTargetReference qualifiedChat(const ChatDesignation& thread) {
    std::optional<CursorTargetReference> chat = namedChat(thread);
    if (!chat)
        throw Refusal::unavailable(std::string(CursorExecutionBackend::unusableChat));
    return std::move(*chat);
}

// The first chat that is not archived.
const CodexThreadState* firstUnarchivedThread(const std::vector<CodexThreadState>& chats,
                                              const CursorTargetReference& target) {
    // The id has to match as well. If two entries share the target's id and the first is archived,
    // the second is the one returned.
    const auto found = std::ranges::find_if(
        chats, [&](const CodexThreadState& chat) { return chat.id == target && chat.archived != true; });
    // The pointer leads into `chats`, so it is usable only while that vector lives unchanged;
    // approvalCheck keeps the vector in its local snapshot.
    return found == chats.end() ? nullptr : &*found;
}

// The worker commands below are built outside the coroutines: GCC 12 destroys the temporaries of
// an aggregate initialised inside one twice.

workerCommand::Configure recoveryConfigureCommand(ContinuationConfiguration configuration) {
    return workerCommand::Configure{.configuration = std::move(configuration)};
}

workerCommand::Send sendCommand(const ChatDesignation& thread, const std::string& message) {
    return workerCommand::Send{.thread = thread, .message = message};
}

workerCommand::Schedule scheduleCommand(const cursorCommand::Schedule& schedule) {
    return workerCommand::Schedule{
        .thread = schedule.thread, .message = schedule.message, .minutes = schedule.minutes};
}

} // namespace

// All the compared identity fields have to agree, and the account must also list the desktop among
// its surfaces. An account with the same executable, owner, data root and native id that lists
// only other surfaces does not match.
bool CursorProcedures::matchesCursorDesktop(const AccountContext& account,
                                            const AgentTargetIdentity& identity) {
    return account.product == AgentProduct::cursor && account.executable == identity.executable &&
           account.owner == identity.owner && account.dataRoot == identity.dataRoot &&
           account.nativeAccountID == identity.accountID &&
           std::ranges::find(account.surfaces, AgentExecutionSurface::desktop) != account.surfaces.end();
}

CursorProcedures::CursorProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services)
    : host_(std::move(host))
    , services_(std::move(services)) {}

asio::awaitable<WorkerSnapshot> CursorProcedures::perform(CursorCommand command) {
    // The command has finished before the answer is taken, so the snapshot comes after its
    // effects. If run throws, neither the inventory nor the snapshot is made.
    const bool inventory = co_await run(std::move(command));
    co_return co_await answer(inventory);
}

asio::awaitable<void> CursorProcedures::desktopGate(std::string_view refusal) const {
    // A host without a backlog has no managed work to protect, so the command passes. The
    // reservation is asked about once: despite the wording of the texts, a reserved desktop
    // refuses the command immediately and nothing is queued for later.
    if (const std::shared_ptr<WorkQueueEngine> backlog = host_->backlog()) {
        if (co_await backlog->interactiveReserved())
            throw Refusal::unavailable(std::string(refusal));
    }
}

asio::awaitable<WorkerSnapshot> CursorProcedures::answer(bool inventory) const {
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    if (inventory) {
        // This snapshot only supplies the configurations for the inventory. The answer is taken
        // afresh below, so that it also covers what the inventory changed.
        const WorkerSnapshot current = co_await engine->snapshot();
        // An engine without a work queue still gets its inventory, made with a default queue
        // configuration.
        const WorkQueueConfiguration legacy =
            current.workQueue ? current.workQueue->configuration : WorkQueueConfiguration{};
        co_await host_->inventoryCursorAccounts(legacy, current.configuration);
    }
    co_return co_await engine->snapshot();
}

asio::awaitable<bool> CursorProcedures::run(CursorCommand command) {
    // The runtime, backend and engine are held as locals of this coroutine, which keeps them alive
    // across the awaits below even if the host lets go of its own pointers. The cursor pointer is
    // used untested because dispatch has already found its backend.
    const std::shared_ptr<CursorRuntime> cursor = host_->cursor();
    const std::shared_ptr<CursorExecutionBackend> backend = cursor->backend();
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    // Hands the worker command of the same name to the continuation engine; its answer is dropped.
    const auto toEngine = [&engine]<ContinuationCommand Case>(Case forwarded) -> asio::awaitable<void> {
        // The closure refers to `engine` in the frame of run, so a call to it has to be awaited
        // before run returns.
        co_await engine->command(std::move(forwarded));
    };
    // A text that names no Cursor chat names none the backend lists.
    const auto inspect = [&](const ChatDesignation& thread,
                             std::optional<SetupAction> action) -> asio::awaitable<void> {
        std::optional<CursorTargetReference> chat = namedChat(thread);
        if (!chat)
            throw Refusal::unavailable(std::string(CursorRuntime::unknownChat));
        co_await cursor->inspectDesktopCreation(std::move(*chat), action);
    };

    if (const auto* discover = std::get_if<cursorCommand::Discover>(&command); discover) {
        co_await backend->refresh(true);
        // True requests the Cursor account inventory, which perform then makes after the refresh
        // and not before it.
        co_return true;
    }
    if (const auto* step = std::get_if<cursorCommand::InspectDesktopCreation>(&command)) {
        // Without a setup action this is a mere look, so it skips the desktop gate. The three
        // branches that follow carry an action and have to pass the gate first.
        co_await inspect(step->thread, std::nullopt);
    } else if (const auto* menu = std::get_if<cursorCommand::InspectDesktopCreationEnvironment>(&command)) {
        co_await desktopGate(creationSetupWaits);
        co_await inspect(menu->thread, SetupAction::environmentMenu);
    } else if (const auto* local =
                   std::get_if<cursorCommand::SelectDesktopCreationLocalEnvironment>(&command)) {
        co_await desktopGate(creationSetupWaits);
        co_await inspect(local->thread, SetupAction::localEnvironment);
    } else if (const auto* repositories =
                   std::get_if<cursorCommand::InspectDesktopCreationRepositories>(&command)) {
        co_await desktopGate(creationSetupWaits);
        co_await inspect(repositories->thread, SetupAction::repositories);
    } else if (const auto* create = std::get_if<cursorCommand::CreateDesktop>(&command)) {
        // The gate comes before the chat is judged. While managed work holds the desktop, even a
        // text that names no chat gets the waiting refusal, and no refresh is made.
        co_await desktopGate(creationWaits);
        const std::optional<CursorTargetReference> source = namedChat(create->thread);
        if (!source) {
            // The backend judges a source after a refresh, and so is one refused that names no chat.
            co_await backend->refresh(true);
            throw Refusal::unavailable(std::string(CursorExecutionBackend::desktopPreconditions));
        }
        co_await backend->prepareDesktop(*source, create->reservationID);
    } else if (const auto* review = std::get_if<cursorCommand::ReviewDesktopCreationNotPressed>(&command)) {
        co_await backend->reviewDesktopCreationNotPressed(review->reservationID, review->reason);
    } else if (std::holds_alternative<cursorCommand::RefreshUsage>(command)) {
        co_await desktopGate(usageRefreshWaits);
        co_await backend->refreshUsageForQualification();
        co_return true;
    } else if (const auto* configure = std::get_if<cursorCommand::Configure>(&command)) {
        // The wish is stored in the host before the first await of this branch, so it is already
        // in place while the engine is asked, and it stays there if the engine refuses the change.
        host_->desiredCursorRecovery() = configure->recovery;
        // The engine takes a whole configuration. The current one is therefore read and one field
        // replaced; starting from a default one would reset the other settings.
        ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
        configuration.cursorRecoveryEnabled = configure->recovery;
        workerCommand::Configure forwarded = recoveryConfigureCommand(std::move(configuration));
        co_await toEngine(std::move(forwarded));
    } else if (const auto* send = std::get_if<cursorCommand::Send>(&command)) {
        workerCommand::Send forwarded = sendCommand(send->thread, send->message);
        co_await toEngine(std::move(forwarded));
    } else if (const auto* schedule = std::get_if<cursorCommand::Schedule>(&command)) {
        workerCommand::Schedule forwarded = scheduleCommand(*schedule);
        co_await toEngine(std::move(forwarded));
    } else if (const auto* cancel = std::get_if<cursorCommand::Cancel>(&command)) {
        co_await toEngine(workerCommand::Cancel{.id = cancel->id});
    } else if (const auto* expedite = std::get_if<cursorCommand::Expedite>(&command)) {
        co_await toEngine(workerCommand::Expedite{.id = expedite->id});
    } else if (const auto* bind = std::get_if<cursorCommand::BindAccount>(&command)) {
        co_await backend->bindAccount(bind->accountID);
        co_return true;
    } else if (const auto* usage = std::get_if<cursorCommand::QualifyUsage>(&command)) {
        co_await backend->qualifyUsage(usage->includedMonthlyLimitCents);
        co_return true;
    } else if (const auto* delivery = std::get_if<cursorCommand::Qualification>(&command)) {
        const std::string message(CursorQualificationPrompt::delivery);
        // The backend has to accept this chat and this exact text first. If it throws, the engine
        // never receives the send command below.
        co_await backend->prepareQualification(qualifiedChat(delivery->thread), message, false, std::nullopt);
        workerCommand::Send forwarded = sendCommand(delivery->thread, message);
        co_await toEngine(std::move(forwarded));
    } else if (const auto* permission = std::get_if<cursorCommand::PermissionQualification>(&command)) {
        const std::string message(CursorQualificationPrompt::permission);
        // The `true` sets the permission prompt apart from the delivery prompt and the approval
        // check, which both pass false. Neither prompt has a reservation id to give, while the
        // approval check passes its own.
        co_await backend->prepareQualification(qualifiedChat(permission->thread), message, true,
                                               std::nullopt);
        workerCommand::Send forwarded = sendCommand(permission->thread, message);
        co_await toEngine(std::move(forwarded));
    } else if (const auto* capture = std::get_if<cursorCommand::QualifyDesktopApproval>(&command)) {
        co_await cursor->qualifyDesktopApproval(capture->capture);
    } else if (std::holds_alternative<cursorCommand::QualifyCurrentDesktopApproval>(command)) {
        co_await cursor->qualifyCurrentDesktopApproval();
    }
    // The branches that end here need no account inventory. A new command case needs a branch
    // above: without one it would arrive here with nothing done and still be answered like a
    // success.
    co_return false;
}

asio::awaitable<WorkerSnapshot> CursorProcedures::approvalCheck(cursorCommand::ApprovalTest test) {
    const std::shared_ptr<CursorRuntime> cursor = host_->cursor();
    const std::shared_ptr<CursorExecutionBackend> backend = cursor->backend();
    // Refreshed first, so that the chat and the selection are judged as they are now.
    co_await backend->refresh(true);
    const CursorSnapshot snapshot = co_await backend->snapshot();
    const std::optional<CursorTargetReference> target = namedChat(test.thread);
    const CodexThreadState* chat = target ? firstUnarchivedThread(snapshot.chats, *target) : nullptr;
    // The order matters: target, chat and identity are tested before they are dereferenced, and
    // the desktop session is asked only when the rest holds. A verified chat that is not the
    // selected one is refused too, with the same text as the other failures. The session service
    // must not be null.
    if (!target || !chat || !chat->identity || snapshot.selectedDesktopTarget != chat->identity ||
        chat->identity->surface != AgentExecutionSurface::desktop ||
        !currentDesktopSessionReadiness(*services_.session))
        throw Refusal::unavailable(std::string(selectOneChat));
    const AgentTargetIdentity identity = *chat->identity;

    // The prompt is built from the reservation id, and the same string goes to the preparation and
    // the delivery, so both concern one text.
    const std::string message = CursorQualificationPrompt::approvalTest(test.reservationID);
    co_await backend->prepareQualification(*target, message, false, test.reservationID);
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    // Read once and reused for the allowance, the inventory and the delivery, so that a setting
    // changed during the awaits cannot make these steps disagree.
    const ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
    WorkAllowance allowance = co_await backend->allowance(identity, configuration);
    // Has to come before the routing snapshot, so that an account it takes in can be among those
    // counted below.
    co_await host_->inventoryCursorAccounts(WorkQueueConfiguration{}, configuration);

    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    const RoutingSnapshot accounts = co_await routing->snapshot();
    const auto matches = [&identity](const AccountContext& account) {
        return matchesCursorDesktop(account, identity);
    };
    // With 0 matches routing does not know the account, with 2 it is unclear whose allowance
    // counts; both are refused. Exactly 1 also means that the search below can be dereferenced
    // without an end test.
    if (std::ranges::count_if(accounts.accounts, matches) != 1)
        throw Refusal::unavailable(std::string(ambiguousAccount));
    const AccountContext account = *std::ranges::find_if(accounts.accounts, matches);
    // Nothing is taken from the result, so the admission can stop this check only by throwing.
    co_await routing->admission(account.id, std::move(allowance));

    // The last check before the only step that sends anything to Cursor.
    if (host_->desiredPause() || host_->stopping() || !cursor->desktopApprovalsActive())
        throw Refusal::unavailable(std::string(stoppedBeforeSubmission));
    // No await stands between the check above and this call. Adding one would let a pause or a
    // stop arrive unnoticed before the prompt goes out.
    co_await backend->deliver(*target, message, configuration);
    // The inventory was already made above, so only the snapshot is asked for.
    co_return co_await answer(false);
}

} // namespace corvane
