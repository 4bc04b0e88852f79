/*
 * Carries out routing commands, each as its own step, and answers with the continuation engine's
 * snapshot taken afterwards. Commands with a procedure here combine several engines, such as
 * checking a chat with the Codex backend, recording it with account routing and then sending a
 * message through the continuation engine; the rest go straight to the routing engine. Engines are
 * fetched from the host as local shared pointers, so they stay alive across the awaits of a step.
 * Checks come before the call that changes something, and a failed one throws, which ends the
 * command without a snapshot.
 */
#include "app/worker/RoutingProcedures.hpp"

#include "app/CursorRuntime.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/DataFault.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/routing/NativeTransportQualification.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/native/NativeExecutionRegistry.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/routing/DefaultAccountContext.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

namespace corvane {
namespace {

namespace asio = boost::asio;

constexpr std::string_view chooseProject = "Choose an existing routing project";
constexpr std::string_view chooseProfile = "Choose an existing native profile and app";
// A path that is not absolute: the Mac says it as it says any other unusable profile, which Linux
// says too, so these are no rows of the wording table.
constexpr std::string_view relativeProfileHome =
    builtForTheMac ? chooseProfile : "Give the additional profile's Codex home folder as an absolute path";
constexpr std::string_view relativeProfileExecutable =
    builtForTheMac ? chooseProfile : "Give the additional profile's codex program as an absolute path";
constexpr std::string_view readersUnavailable = "Codex readers are unavailable";
constexpr std::string_view chooseDesktopChat =
    platformText("Choose a discovered Codex Desktop account and chat");
constexpr std::string_view cursorCLIChanged = "Cursor CLI context is unavailable or changed";
constexpr std::string_view nativeUnavailable = "Native adapters unavailable";
constexpr std::string_view resumeBeforeQualification =
    "Resume Corvane and finish existing queue work before qualification";
constexpr std::string_view concurrencyReserved =
    "Managed concurrency is reserved; reconcile existing turns before qualification";
constexpr std::string_view confirmStoppedFirst =
    "Confirm the native run and its tools stopped before resolving";

// The pointer leads into the snapshot's own account list, so it is valid only while that snapshot
// lives and is unchanged. It is null when no account has the ID.
const AccountContext* routingAccountWithID(const RoutingSnapshot& routing, const Uuid& id) {
    const auto found = std::ranges::find(routing.accounts, id, &AccountContext::id);
    return found == routing.accounts.end() ? nullptr : &*found;
}

// The commands, requests and targets below are built outside the coroutines: GCC 12 destroys the
// temporaries of an aggregate initialised inside one twice.

DefaultContextRequest profileRegistration(WorkAllowance fresh, ContinuationConfiguration configuration,
                                          FoundExecutable executable, std::uint32_t owner) {
    // The account enters unqualified, with the reason that qualification is still needed;
    // registering a profile does not by itself make it usable for dispatch. Identity and product
    // are left empty, and the legacy queue configuration is a default one.
    return DefaultContextRequest{
        .fresh = std::move(fresh),
        .identity = std::nullopt,
        .configuration = std::move(configuration),
        .executable = std::move(executable),
        .legacy = WorkQueueConfiguration{},
        .owner = owner,
        .capability =
            AgentCapability{.qualified = false, .reason = std::string(RoutingProcedures::needsQualification)},
        .product = std::nullopt};
}

workerCommand::Send ownerSend(const ConversationRef& thread, std::string message) {
    return workerCommand::Send{.thread = ChatDesignation(thread), .message = std::move(message)};
}

} // namespace

RoutingProcedures::RoutingProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services)
    : host_(std::move(host))
    , services_(std::move(services)) {}

// Counts possible continuations and queue reservations together against two limits, the overall
// one and the account's. Work that names no account counts against whichever account is asked
// about, since it might land there. With an overall limit of 3 and an account limit of 2, one
// action on this account and one reservation without an account give a total of 2 and an account
// count of 2: the first limit has room, the second has not, so the answer is false.
bool RoutingProcedures::concurrencyAvailable(const std::vector<ContinuationAction>& actions,
                                             const std::vector<DispatchReservation>& reservations,
                                             const RoutingSnapshot& routing, const Uuid& accountID) {
    const AccountContext* account = routingAccountWithID(routing, accountID);
    // An account missing from the snapshot is held to one task at a time.
    const std::int64_t accountLimit = account ? account->maximumConcurrentTasks : 1;
    std::int64_t total = 0;
    std::int64_t forAccount = 0;
    for (const ContinuationAction& action : actions) {
        if (!continuation::isPossibleContinuation(action))
            continue;
        ++total;
        if (!action.accountContextID || *action.accountContextID == accountID)
            ++forAccount;
    }
    for (const DispatchReservation& reservation : reservations) {
        ++total;
        if (!reservation.accountID || *reservation.accountID == accountID)
            ++forAccount;
    }
    // Both comparisons are strict because the new run itself needs a free place under each limit.
    return total < routing.configuration.maximumConcurrentTasks && forAccount < accountLimit;
}

asio::awaitable<WorkerSnapshot> RoutingProcedures::perform(RoutingCommand command) {
    // The choice is made at compile time for each command type: one that a run overload accepts is
    // handled here, and any other is wrapped again and passed to the routing engine. Adding a run
    // overload for a type therefore redirects it without touching this function.
    const auto startCase = [this]<typename Case>(const Case& request) -> asio::awaitable<void> {
        if constexpr (requires { run(request); })
            return run(request);
        else
            return runOnEngine(RoutingCommand(request));
    };
    // The run overloads take their request by reference and do not start until awaited. The
    // reference stays good because the command is a parameter held in this coroutine's frame until
    // the step has finished.
    asio::awaitable<void> step = std::visit(startCase, command);
    co_await std::move(step);
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    co_return co_await engine->snapshot();
}

// The command is taken by value because the caller passes a temporary; a reference to it would
// dangle by the time the coroutine body runs.
asio::awaitable<void> RoutingProcedures::runOnEngine(RoutingCommand command) {
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    co_await routing->command(std::move(command));
}

asio::awaitable<void> RoutingProcedures::run(const routingCommand::Assign& assign) {
    // Only a given routing has its project checked against the current policies. An assignment
    // without routing goes to the queue as it is.
    if (assign.routing) {
        const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
        const RoutingSnapshot snapshot = co_await routing->snapshot();
        if (std::ranges::find(snapshot.projects, assign.routing->projectID, &ProjectRoutingPolicy::id) ==
            snapshot.projects.end())
            throw Refusal::invalid(std::string(chooseProject));
    }
    if (const std::shared_ptr<WorkQueueEngine> backlog = host_->backlog())
        co_await backlog->assign(assign.taskID, assign.routing);
}

asio::awaitable<void> RoutingProcedures::run(const routingCommand::RepeatedWork& repeated) {
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    co_await routing->record(RoutingMetricEvent::Kind::repeatedWork, repeated.taskID);
}

// Registers an additional Codex profile. The allowance is read and the executable looked up with
// the new paths first, and the routing engine is told last, so a profile that fails either leaves
// no account behind.
asio::awaitable<void> RoutingProcedures::run(const routingCommand::RegisterCodexContext& registration) {
    const std::shared_ptr<CodexExecutionBackend> readers = host_->codexBackend();
    if (!readers)
        throw Refusal::invalid(std::string(chooseProfile));
    if (!registration.dataRoot.starts_with('/'))
        throw Refusal::invalid(std::string(relativeProfileHome));
    if (!registration.executable.starts_with('/'))
        throw Refusal::invalid(std::string(relativeProfileExecutable));
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    // A copy of the running configuration, in which only the Codex home and the executable are
    // replaced. The continuation engine's own settings are not changed by it.
    ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
    // The folder is looked at off the main thread.
    auto canonical = [root = registration.dataRoot] { return platform::canonicalPath(root); };
    // Without a blocking executor among the services, the path lookup runs on this coroutine's own
    // executor.
    const asio::any_io_executor blocking =
        services_.blocking ? services_.blocking : co_await asio::this_coro::executor;
    configuration.codexHome = co_await runBlocking(blocking, std::move(canonical));
    // The path as chosen: the executable check reads its name (npm's "codex" is a link to a script
    // of another name), and the profile runs by it. The account keeps its canonical form as well.
    configuration.executable = registration.executable;
    const std::shared_ptr<CodexProfileReader> reader = co_await readers->reader(configuration);
    WorkAllowance fresh = co_await reader->allowance(services_.clock->now());
    FoundExecutable executable = co_await readers->executable(configuration.executable);
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    DefaultContextRequest request = profileRegistration(std::move(fresh), std::move(configuration),
                                                        std::move(executable), services_.owner);
    co_await routing->migrateDefaultContext(std::move(request));
}

// Starts a qualification by sending a message into an existing Codex chat. The chat must resolve
// to an account that routing knows before anything is recorded or sent.
asio::awaitable<void> RoutingProcedures::run(const routingCommand::QualifyCodexContext& qualification) {
    const std::shared_ptr<CodexExecutionBackend> readers = host_->codexBackend();
    if (!readers)
        throw Refusal::unavailable(std::string(readersUnavailable));
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    const ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
    // Only a Codex chat, named by its key, qualifies.
    const std::optional<ConversationRef>& key = qualification.thread.reference();
    if (!key)
        throw Refusal::invalid(std::string(ConversationRef::unknownForm));
    const std::optional<CodexConversation> named = key->codexConversation();
    if (!named)
        throw Refusal::invalid(std::string(chooseDesktopChat));
    const CodexThreadState chat = co_await readers->workState(*named, configuration);
    // The account comes from the key itself when the key is already scoped. For a plain
    // conversation ID it comes from the chat's state, and if that names no account the chat is
    // refused.
    std::optional<ScopedCodexThread> scoped;
    if (const auto* given = std::get_if<ScopedCodexThread>(&*named))
        scoped = *given;
    else if (const std::optional<Uuid> id = key->codexConversationID(); id && chat.accountContextID)
        scoped = ScopedCodexThread::make(*chat.accountContextID, *id);
    // A scoped key can carry a native ID that is not a UUID, so the form is checked here for both
    // ways of arriving at it.
    if (!scoped || !Uuid::parse(scoped->nativeID))
        throw Refusal::invalid(std::string(chooseDesktopChat));
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    const RoutingSnapshot snapshot = co_await routing->snapshot();
    const AccountContext* found = routingAccountWithID(snapshot, scoped->accountID);
    if (!found)
        throw Refusal::invalid(std::string(chooseDesktopChat));
    const AccountContext account = *found;

    const CodexWorkState observed = co_await readers->observe(*scoped, configuration);
    WorkAllowance fresh = co_await readers->checkProfileAccount(*scoped, configuration);
    // The fresh allowance is handed to routing before the qualification is prepared. If the
    // profile's account check above throws, neither happens.
    co_await routing->admission(account.id, std::move(fresh));
    std::string fingerprint = co_await readers->fingerprint(account, configuration);
    const NativeTransportQualification pending =
        co_await routing->prepareQualification(account.id, observed, std::move(fingerprint));
    // The message text comes from the pending qualification, so that must be prepared first. The
    // chat is addressed by its scoped form, which fixes the account along with the conversation.
    workerCommand::Send send = ownerSend(ConversationRef(*scoped), pending.message());
    co_await engine->command(std::move(send));
}

// Cursor accounts are prepared by the Cursor backend. All others, an account ID missing from the
// snapshot included, go to the native registry.
asio::awaitable<void> RoutingProcedures::run(const routingCommand::PrepareCLI& preparation) {
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    const RoutingSnapshot snapshot = co_await routing->snapshot();
    const AccountContext* account = routingAccountWithID(snapshot, preparation.accountID);
    if (account && account->product == AgentProduct::cursor) {
        const AccountContext chosen = *account;
        const std::shared_ptr<CursorRuntime> cursor = host_->cursor();
        const std::shared_ptr<CursorExecutionBackend> backend = cursor ? cursor->backend() : nullptr;
        const bool usable =
            chosen.enabled &&
            std::ranges::find(chosen.surfaces, AgentExecutionSurface::cli) != chosen.surfaces.end();
        if (!usable || !backend)
            throw Refusal::unavailable(std::string(cursorCLIChanged));
        // The account the backend holds now must have the same binding as the one in the routing
        // snapshot. Otherwise the reservation would be prepared for a different account than the
        // one chosen.
        const std::optional<AccountContext> bound = co_await backend->accountContext();
        if (!bound || bound->binding() != chosen.binding())
            throw Refusal::unavailable(std::string(cursorCLIChanged));
        co_await backend->prepareCLI(preparation.workspace, preparation.reservationID);
        co_return;
    }
    const std::shared_ptr<NativeExecutionRegistry> native = host_->native();
    if (!native)
        throw Refusal::unavailable(std::string(nativeUnavailable));
    co_await native->prepare(preparation.accountID, preparation.workspace, preparation.reservationID);
}

// Qualifies a command-line adapter only while the worker is otherwise quiet: not paused, no active
// queue work, and a free place under the concurrency limits. The checks run one after another, and
// the first that fails refuses the command before the registry is asked to start.
asio::awaitable<void> RoutingProcedures::run(const routingCommand::QualifyCLI& qualification) {
    if (host_->desiredPause() || !host_->native())
        throw Refusal::unavailable(std::string(resumeBeforeQualification));
    if (const std::shared_ptr<WorkQueueEngine> backlog = host_->backlog()) {
        if ((co_await backlog->snapshot(0)).active())
            throw Refusal::unavailable(std::string(resumeBeforeQualification));
    }
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    const std::vector<ContinuationAction> actions = (co_await engine->snapshot()).actions;
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    const RoutingSnapshot snapshot = co_await routing->snapshot();
    std::vector<DispatchReservation> reservations;
    // Without a work queue the list stays empty, and only the continuation engine's actions count
    // towards the limits.
    if (const std::shared_ptr<WorkQueueEngine> backlog = host_->backlog())
        reservations = co_await backlog->reservations();
    if (!concurrencyAvailable(actions, reservations, snapshot, qualification.accountID))
        throw Refusal::unavailable(std::string(concurrencyReserved));
    // Fetched again rather than kept from the first check, since several awaits lie between and
    // the host may have changed its registry meanwhile.
    const std::shared_ptr<NativeExecutionRegistry> native = host_->native();
    if (!native)
        throw Refusal::unavailable(std::string(resumeBeforeQualification));
    co_await native->qualify(qualification.accountID, qualification.workspace);
}

asio::awaitable<void> RoutingProcedures::run(const routingCommand::ResolveNativeQualification& resolution) {
    const std::shared_ptr<NativeExecutionRegistry> native = host_->native();
    // The caller has to state that the run has stopped; without that statement, or without a
    // registry, nothing is resolved.
    if (!resolution.stopped || !native)
        throw Refusal::invalid(std::string(confirmStoppedFirst));
    // The command names the session by its key text, read here once. A text that names no native
    // session is refused as a session of a product without command-line adapter is.
    const std::optional<ConversationRef>& thread = resolution.thread.reference();
    const std::optional<NativeSessionReference> session = thread ? thread->nativeSession() : std::nullopt;
    if (!session)
        throw DataFault(DataFault::invalid);
    // The run ID goes along with the session, so the confirmation names one particular run and not
    // just the conversation.
    co_await native->confirmStopped(*session, resolution.runID);
}

} // namespace corvane
