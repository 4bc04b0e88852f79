/*
 * Runs two procedures on the Codex desktop app: prepare() opens a new chat in a workspace and
 * records it, and connect() restarts the app and confirms that it serves the same account. Both
 * read the engine's configuration, check that work may begin, and check again after waits, because
 * a pause or a new profile can arrive in between. Progress of a preparation passes through
 * PreparationRun and the preparations store, which later runs read to settle records without a
 * staged conversation. Failed checks are thrown as Refusals.
 */
#include "app/worker/CodexDesktopProcedures.hpp"

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/work/CodexDesktopConnectionGate.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/continuation/ContinuationEngine.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/AppBundleInfo.hpp"
#include "storage/codex/CodexDesktopStop.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <algorithm>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <variant>

namespace corvane {
namespace {

namespace asio = boost::asio;

constexpr std::string_view gateUnavailable = "Codex connection paused or desktop unavailable";
constexpr std::string_view gateSettingsChanged =
    "Codex connection settings changed; review before continuing";
constexpr std::string_view accountChangedDuringConnection =
    "Codex's native account changed during connection";
constexpr std::string_view statusUnavailable = "Codex's native status connection is still unavailable";
constexpr std::string_view userBusy = "Codex chat setup waits until you finish using the desktop";
constexpr std::string_view resumeBeforeSetup = "Resume Corvane before setup";
constexpr std::string_view verifyAccountFirst = "Verify the intended Codex Desktop account first";
constexpr std::string_view openCodexFirst = "Open Codex before preparing its chat";
constexpr std::string_view otherConnection =
    "The pending Codex setup belongs to another connection; review it first";
constexpr std::string_view settingsChangedBeforeOpening = "Codex setup settings changed before opening";
constexpr std::string_view pausedBeforeOpening = "Codex setup paused before opening";
constexpr std::string_view pausedAfterOpening = "Codex setup paused after opening; check its draft";

// Only the home and the executable count, compared as written; a pause is no change of profile,
// and callers test it separately.
bool sameProfile(const ContinuationConfiguration& a, const ContinuationConfiguration& b) {
    return a.codexHome == b.codexHome && a.executable == b.executable;
}

CodexSessionLogs sessionLogsOf(const ContinuationConfiguration& configuration) {
    return CodexSessionLogs(std::filesystem::path(configuration.codexHome));
}

// One run of the connection gate; every value is held by the run itself.
asio::awaitable<void> runDesktopConnectionGate(std::weak_ptr<WorkerProcedureHost> runtime,
                                               std::shared_ptr<ContinuationEngine> engine,
                                               ContinuationConfiguration configuration, CodexDesktop desktop,
                                               std::shared_ptr<const Clock> clock,
                                               asio::any_io_executor blocking) {
    const bool interactive = co_await desktop.interactiveOn(blocking);
    // The runtime's state is read once the session has answered.
    const std::shared_ptr<WorkerProcedureHost> host = runtime.lock();
    // A runtime that is gone counts like one that is stopping, since the gate holds it only
    // weakly.
    if (!host || host->stopping() || host->desiredPause() || !interactive)
        throw Refusal::unavailable(std::string(gateUnavailable));
    const WorkerSnapshot current = co_await engine->snapshot();
    if (current.configuration.pausedOrStopped() || !sameProfile(current.configuration, configuration))
        throw Refusal::unavailable(std::string(gateSettingsChanged));
    const std::vector<ContinuationAction> actions = (co_await engine->snapshot()).actions;
    bool reserved = false;
    if (const std::shared_ptr<WorkQueueEngine> backlog = host->backlog())
        reserved = !(co_await backlog->reservations()).empty();
    const Date now = clock->now();
    const std::vector<CodexThreadState> chats = sessionLogsOf(configuration).desktopReconnectStates(now);
    // The fourth argument is the paused flag that connect() fills in; here it is false because a
    // pause has already been refused above.
    if (const auto reason = CodexDesktopConnectionGate::waitingReason(chats, actions, reserved, false, now))
        throw Refusal::unavailable(std::string(*reason));
}

// Whether the candidate chat's latest turn stopped, by the session logs of the account's home.
bool preparedChatStopped(const AccountContext& account, const CodexThreadState& chat, const std::string& turn,
                         const CodexDesktopPreparation& record, Date now) {
    const CodexDesktopStop stop{.root = std::filesystem::path(account.dataRoot)};
    // Only a conversation of the account's own home has a rollout there.
    const auto* conversation = std::get_if<CodexConversationReference>(&chat.id.form());
    return conversation && stop.stopped(*conversation, turn, record.workspace, now);
}

// Whether the account is a verified Codex desktop account of this user for the signed-in account.
bool verifiedDesktopAccount(const AccountContext& account, const WorkAllowance& allowance,
                            std::uint32_t owner) {
    // An organization account must also belong to the organization of the signed-in allowance: an
    // account of organization A with an allowance for B fails even if its owner matches. For
    // another scope the organization is not compared.
    return account.enabled && account.scopeVerified == true && account.owner == owner &&
           std::ranges::find(account.surfaces, AgentExecutionSurface::desktop) != account.surfaces.end() &&
           (account.scope != AccountScope::organization ||
            account.organizationID == allowance.accountOrganizationID);
}

} // namespace

CodexDesktopProcedures::CodexDesktopProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services)
    : host_(std::move(host))
    , services_(std::move(services)) {
    // The default pauses on the executor of the coroutine that awaits it, so the idle loop can
    // call sleep without testing it.
    if (!services_.sleep) {
        services_.sleep = [](std::chrono::milliseconds delay) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, delay);
            co_await timer.async_wait(asio::use_awaitable);
        };
    }
}

std::vector<std::string>
CodexDesktopProcedures::baselineConversationIDs(const std::vector<CodexThreadState>& chats) {
    std::vector<std::string> ids;
    for (const CodexThreadState& chat : chats) {
        // Chats without a Codex conversation id are left out, so the list can be shorter than
        // chats; order and duplicates stay.
        if (const std::optional<Uuid> id = chat.id.codexConversationID())
            ids.push_back(id->lowercaseText());
    }
    return ids;
}

asio::awaitable<WorkerSnapshot> CodexDesktopProcedures::prepare(std::string workspace, Uuid reservationID) {
    // run lives outside the try block, so it is still known whether a record was reserved after
    // preparation() threw.
    PreparationRun run{.id = reservationID};
    std::exception_ptr failure;
    try {
        co_await preparation(run, std::move(workspace));
        const std::shared_ptr<ContinuationEngine> engine = host_->engine();
        co_return co_await engine->snapshot();
    } catch (...) {
        // Keeping the exception lets the record be marked failed first and the same exception be
        // rethrown afterwards.
        failure = std::current_exception();
    }
    if (run.reserved) {
        try {
            services_.preparations.failed(run.id, continuation::failureDescription(failure));
        } catch (...) {
            // The preparation's own failure is the one to report.
        }
    }
    std::rethrow_exception(failure);
}

asio::awaitable<void> CodexDesktopProcedures::waitForIdleInput() const {
    const Clock& clock = *services_.clock;
    // The deadline is fixed once, so polls do not extend it: a wait that starts at 100 seconds
    // ends at 100 plus idleWaitSeconds.
    const double deadline = clock.continuous() + idleWaitSeconds;
    for (;;) {
        const std::optional<double> idle = co_await services_.desktop.idleSecondsOn(services_.blocking);
        // Enough idle time is accepted before the pause and the deadline are looked at, so a wait
        // can still succeed on a poll past the deadline. An absent idle time counts as not idle.
        if (idle && *idle >= CodexDesktop::minimumIdleSeconds)
            co_return;
        const bool interactive = co_await services_.desktop.interactiveOn(services_.blocking);
        if (host_->stopping() || host_->desiredPause() || !interactive || clock.continuous() > deadline)
            throw Refusal::unavailable(std::string(userBusy));
        // A cancelled wait ends as operation_aborted, distinct from the refusal that tells of a
        // busy user, and is tested before another sleep begins.
        const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
        if (cancellation.cancelled() != asio::cancellation_type::none)
            throw boost::system::system_error(asio::error::operation_aborted);
        co_await services_.sleep(idlePollInterval);
    }
}

// A first app whose bundle or version is absent ends the same way as no app at all: with the
// refusal to open Codex first.
std::string CodexDesktopProcedures::runningAppVersion() const {
    for (const platform::RunningApplication& codex : services_.desktop.running()) {
        // Only the first instance counts: a second one is not the app the link goes to.
        if (!codex.bundle)
            break;
        if (std::optional<std::string> version = AppBundleInfo::shortVersion(*codex.bundle))
            return std::move(*version);
        break;
    }
    throw Refusal::unavailable(std::string(openCodexFirst));
}

asio::awaitable<void> CodexDesktopProcedures::preparation(PreparationRun& run, std::string workspace) {
    // The wait comes first since it can be long: the configuration, account and app version are
    // read after it, not before.
    co_await waitForIdleInput();
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    const ContinuationConfiguration configuration = (co_await engine->snapshot()).configuration;
    if (configuration.pausedOrStopped())
        throw Refusal::unavailable(std::string(resumeBeforeSetup));

    const std::shared_ptr<CodexExecutionBackend> readers = host_->codexBackend();
    const std::shared_ptr<CodexProfileReader> reader = co_await readers->reader(configuration);
    const WorkAllowance allowance = co_await reader->allowance(services_.clock->now());
    const std::shared_ptr<AccountRoutingEngine> routing = host_->routing();
    const std::optional<AccountContext> found =
        co_await routing->matching(AgentProduct::codex, configuration.codexHome, allowance.accountID);
    if (!found || !verifiedDesktopAccount(*found, allowance, services_.owner))
        throw Refusal::unavailable(std::string(verifyAccountFirst));
    // The result is not used, so admission can stop the setup only by throwing.
    co_await routing->admission(found->id, allowance);

    PreparationTarget target;
    target.account = *found;
    target.fingerprint = co_await readers->fingerprint(*found, configuration);
    target.appVersion = runningAppVersion();
    target.configuration = configuration;
    // One scan serves both uses below: finding the chats of older records and listing the chats
    // that existed before this one opens.
    const std::vector<CodexThreadState> threads = (co_await readers->discoverScan(configuration)).threads;
    for (const CodexDesktopPreparation& record : services_.preparations.read()) {
        // Records with no staged conversation are settled first. One that belongs to another
        // connection throws in reconcile(), so no new chat is opened while it is pending.
        if (!record.stagedConversationID)
            co_await reconcile(record, target, threads);
    }
    // Making the workspace canonical looks at the files.
    std::function<CodexDesktopPreparation()> make = [&run, &target, &workspace, &threads,
                                                     now = services_.clock->now()] {
        return CodexDesktopPreparation::make(run.id, target.account, workspace, target.fingerprint,
                                             target.appVersion, baselineConversationIDs(threads), now,
                                             platform::canonicalPath);
    };
    const CodexDesktopPreparation record = co_await runBlocking(services_.blocking, std::move(make));

    // The configuration read at the start may be stale after so many waits. If the home was A then
    // and is B now, the setup stops here, before the app is asked to open anything.
    const ContinuationConfiguration current = (co_await engine->snapshot()).configuration;
    if (host_->stopping() || host_->desiredPause() || current.pausedOrStopped() ||
        !sameProfile(current, configuration))
        throw Refusal::unavailable(std::string(settingsChangedBeforeOpening));
    // The opener asks this just before it opens the chat, so the record is reserved late and an
    // earlier failure leaves none behind.
    const CodexDesktopChatOpener::Confirm reserve = [this, &run, &record] {
        return reservePreparation(run, record);
    };
    co_await services_.app->openProject(record.workspace, target.account.dataRoot, target.account.executable,
                                        reserve);
    // The chat may exist by now, so this refusal speaks of a draft. With run.reserved set,
    // prepare() also marks the record failed.
    const bool interactive = co_await services_.desktop.interactiveOn(services_.blocking);
    if (host_->stopping() || host_->desiredPause() || !interactive)
        throw Refusal::unavailable(std::string(pausedAfterOpening));
    if (run.reserved)
        services_.preparations.opened(run.id, services_.clock->now());
}

asio::awaitable<bool>
CodexDesktopProcedures::reservePreparation(PreparationRun& run, const CodexDesktopPreparation& record) const {
    const bool interactive = co_await services_.desktop.interactiveOn(services_.blocking);
    if (host_->stopping() || host_->desiredPause() || !interactive)
        throw Refusal::unavailable(std::string(pausedBeforeOpening));
    // The flag changes only once reserve() has returned: if it throws, the run stays unreserved
    // and prepare() marks nothing. The same value answers the opener.
    run.reserved = services_.preparations.reserve(record);
    co_return run.reserved;
}

asio::awaitable<void> CodexDesktopProcedures::reconcile(const CodexDesktopPreparation& record,
                                                        const PreparationTarget& target,
                                                        const std::vector<CodexThreadState>& threads) {
    const AccountContext& account = target.account;
    // An older record is judged only under the account, home, fingerprint and app version it was
    // made with. A difference in one, such as a newer app version, refuses the whole preparation.
    if (record.accountID != account.id || record.nativeAccountID != account.nativeAccountID ||
        record.home != account.dataRoot || record.fingerprint != target.fingerprint ||
        record.appVersion != target.appVersion)
        throw Refusal::unavailable(std::string(otherConnection));

    std::vector<CodexWorkState> candidates;
    std::set<std::string> stopped;
    const std::shared_ptr<CodexExecutionBackend> readers = host_->codexBackend();
    for (const CodexThreadState& chat : threads) {
        const std::optional<Uuid> id = chat.id.codexConversationID();
        // The workspace has to equal the recorded one exactly; a chat in a subfolder is no
        // candidate.
        if (!id || chat.workspace != record.workspace)
            continue;
        CodexWorkState observed =
            co_await readers->observe(ScopedCodexThread::make(account.id, *id), target.configuration);
        // The turn is copied out before observed is moved into the candidates.
        const std::optional<std::string> turn = observed.thread.latestTurn;
        candidates.push_back(std::move(observed));
        // A chat without a turn stays a candidate; there is just no turn to look up in the logs.
        if (!turn)
            continue;
        const Date now = services_.clock->now();
        // The session-log scan runs off the main executor; it is awaited before the next chat.
        const auto check = [account, chat, turn = *turn, record, now]() -> asio::awaitable<bool> {
            co_return preparedChatStopped(account, chat, turn, record, now);
        };
        const bool chatStopped = co_await runOn(services_.blocking, check);
        if (chatStopped)
            stopped.insert(id->lowercaseText());
    }
    // This is called also when no chat matched, with both collections empty, so the store decides
    // that case as well.
    services_.preparations.reconcile(record.id, candidates, stopped, services_.clock->now());
}

asio::awaitable<bool> CodexDesktopProcedures::hasReservations() const {
    if (const std::shared_ptr<WorkQueueEngine> backlog = host_->backlog())
        co_return !(co_await backlog->reservations()).empty();
    co_return false;
}

CodexDesktopConnection::Recheck
CodexDesktopProcedures::desktopConnectionGate(ContinuationConfiguration configuration) const {
    // The gate is handed to the app, so it captures values instead of references to this object.
    // The weak pointer keeps it from prolonging the runtime's life, while the engine is shared and
    // stays. Each call starts a new run on copies.
    return [runtime = std::weak_ptr<WorkerProcedureHost>(host_), engine = host_->engine(),
            configuration = std::move(configuration), desktop = services_.desktop, clock = services_.clock,
            blocking = services_.blocking] {
        return runDesktopConnectionGate(runtime, engine, configuration, desktop, clock, blocking);
    };
}

asio::awaitable<WorkerSnapshot> CodexDesktopProcedures::connect() {
    const std::shared_ptr<ContinuationEngine> engine = host_->engine();
    const WorkerSnapshot initial = co_await engine->snapshot();
    const ContinuationConfiguration& configuration = initial.configuration;
    const std::vector<CodexThreadState> chats =
        sessionLogsOf(configuration).desktopReconnectStates(services_.clock->now());
    const bool reserved = co_await hasReservations();
    const bool paused = host_->desiredPause() || configuration.pausedOrStopped();
    if (const auto reason = CodexDesktopConnectionGate::waitingReason(chats, initial.actions, reserved,
                                                                      paused, services_.clock->now()))
        throw Refusal::unavailable(std::string(*reason));

    const std::shared_ptr<CodexExecutionBackend> readers = host_->codexBackend();
    const std::shared_ptr<CodexProfileReader> reader = co_await readers->reader(configuration);
    // This is read before the restart, as the identity to compare with once the app is back.
    const CodexAccountIdentity before = co_await reader->accountIdentity();
    const std::string executable = (co_await readers->executable(configuration.executable)).path;
    // The checks made above hold only for their moment; the gate repeats them around the quit,
    // when a chat may have started or work been reserved.
    const CodexDesktopConnection::Recheck gate = desktopConnectionGate(configuration);
    co_await services_.app->connect(configuration.codexHome, executable, gate);
    // The app has been restarted, so the backend reconnects before the identity is read again and
    // Discover is sent.
    co_await readers->reconnect();
    const CodexAccountIdentity after = co_await reader->accountIdentity();
    // Equal identities have the same id and the same organisation, both absent counting as equal.
    if (after != before)
        throw Refusal::unavailable(std::string(accountChangedDuringConnection));
    const workerCommand::Discover discover{};
    WorkerSnapshot discovered = co_await engine->command(std::move(discover));
    // A command that returns without an error is not enough; the snapshot itself has to report the
    // connected status.
    if (discovered.connection != connectedStatus)
        throw Refusal::unavailable(std::string(statusUnavailable));
    co_return discovered;
}

} // namespace corvane
