// The adapter's sessions: reservation, lookup, observation, readiness and the stop test.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

// Keeps the reserved sessions and answers whether one can be used. createSession adds a session
// under the caller's reservation id; the other methods look it up, and observe and target refuse
// an account whose binding has changed. sessions, observe and sourceStopped read the state through
// sessionState, which may replace the session map, so records are looked up afresh or copied
// around each suspension. readiness and sourceStopped both turn on one question: whether someone
// else could still be writing to the conversation.
constexpr std::string_view reservationMismatch = "Native reservation does not match this account/workspace";

// Tests only that the path is a directory; the caller has made it canonical before. With the error
// code, a path that cannot be examined gives false and no exception.
bool isCanonicalFolder(const std::string& workspace) {
    std::error_code error;
    return std::filesystem::is_directory(workspace, error);
}

} // namespace

asio::awaitable<std::vector<CodexWorkState>> NativeCLIAdapter::sessions(AccountContext account) {
    return onStrand([core = core_, account = std::move(account)]() mutable {
        return core->sessions(std::move(account));
    });
}

asio::awaitable<std::vector<CodexWorkState>> NativeCLIAdapter::Core::sessions(AccountContext account) {
    const FileTurn turn = co_await fileTurns_.enter();
    const std::string binding = account.binding();
    // sessionState may replace the session map (a conversation id learnt): take the references
    // first and read each record afresh.
    std::vector<NativeSessionReference> references;
    // Compares the whole binding and not just the account id, so sessions reserved under an
    // earlier binding of the same account are left out.
    for (const auto& [reference, session] : sessions_) {
        if (session.account.binding() == binding)
            references.push_back(reference);
    }
    std::vector<CodexWorkState> states;
    states.reserve(references.size());
    for (const NativeSessionReference& reference : references)
        states.push_back(co_await sessionState(turn, sessions_.at(reference)));
    co_return states;
}

asio::awaitable<WorkTarget> NativeCLIAdapter::createSession(AccountContext account, std::string workspace,
                                                            AgentExecutionSurface surface,
                                                            Uuid reservationID) {
    return onStrand([core = core_, account = std::move(account), workspace = std::move(workspace), surface,
                     reservationID]() mutable {
        return core->createSession(std::move(account), std::move(workspace), surface, reservationID);
    });
}

// Reserves a session for an account and a folder, or returns the one already reserved under the
// same id. It starts no process: the tool's own conversation begins with the first run.
asio::awaitable<WorkTarget> NativeCLIAdapter::Core::createSession(AccountContext account,
                                                                  std::string workspace,
                                                                  AgentExecutionSurface surface,
                                                                  Uuid reservationID) {
    const bool eligible =
        !stopped_ && account.product == product_ && account.owner == owner_ &&
        surface == AgentExecutionSurface::cli &&
        std::ranges::find(account.surfaces, AgentExecutionSurface::cli) != account.surfaces.end();
    if (!eligible)
        throw Refusal::invalid("Native CLI target is not eligible");
    // A relative path would depend on the current folder of this process, so it is refused before
    // the file system is asked.
    if (!workspace.starts_with('/'))
        throw Refusal::invalid("Choose an existing local workspace");
    // The canonical path is what is stored and compared, so a repeated reservation that spells the
    // same folder differently still matches.
    const auto canonicalFolder = [workspace] {
        std::string path = platform::canonicalPath(workspace);
        return isCanonicalFolder(path) ? std::optional(std::move(path)) : std::nullopt;
    };
    const std::optional<std::string> canonical = co_await onExecutor(canonicalFolder);
    if (!canonical)
        throw Refusal::invalid("Choose an existing local workspace");
    const FileTurn turn = co_await fileTurns_.enter();

    // The reservation id comes from the caller, so a call repeated after a lost answer builds the
    // same key and finds the first session.
    const NativeSessionReference reference{.product = account.product,
                                           .surface = AgentExecutionSurface::cli,
                                           .accountID = account.id,
                                           .reservationID = reservationID};
    // Looked up inside the turn, which is held until the save. Of two calls with the same id, the
    // second finds what the first has stored.
    if (const NativeSessionRecord* existing = stored(reference)) {
        // Repeating a reservation is harmless and writes nothing.
        if (existing->account.binding() == account.binding() && existing->target.workspace == *canonical)
            co_return existing->target;
        throw Refusal::invalid("Reservation identity changed");
    }
    // Checked after the lookup above, so a known reservation is still answered when the limit is
    // reached; only a new one is refused.
    if (sessions_.size() >= maximumSessions)
        throw Refusal::invalid("Native reservation limit reached");

    // Stored with the session and later compared as a whole by observe and launch, so a caller has
    // to hand back the target unchanged.
    WorkTarget target{.thread = ConversationRef(reference),
                      .name = std::string(label(product_)) + " CLI",
                      .executable = account.executable,
                      .codexHome = account.dataRoot,
                      .owner = account.owner,
                      .workspace = *canonical,
                      .guiQualified = false,
                      .accountContextID = account.id,
                      .product = account.product};
    // The new session is added to a copy, so sessions_ does not show it before saveSessions is
    // called.
    auto next = sessions_;
    next.emplace(reference,
                 NativeSessionRecord{.reference = reference, .target = target, .account = account});
    co_await saveSessions(turn, std::move(next));
    co_return target;
}

asio::awaitable<CodexWorkState> NativeCLIAdapter::observe(WorkTarget target, AccountContext account) {
    return onStrand([core = core_, target = std::move(target), account = std::move(account)]() mutable {
        return core->observe(std::move(target), std::move(account));
    });
}

asio::awaitable<CodexWorkState> NativeCLIAdapter::Core::observe(WorkTarget target, AccountContext account) {
    const FileTurn turn = co_await fileTurns_.enter();
    const NativeSessionRecord* session = stored(target);
    // Finding the session is not enough: a target with the right thread but, say, another
    // workspace is refused as well.
    if (!session || session->target != target || session->account.binding() != account.binding())
        throw Refusal::unavailable(std::string(reservationMismatch));
    co_return co_await sessionState(turn, *session);
}

asio::awaitable<WorkTarget> NativeCLIAdapter::target(ConversationRef thread, AccountContext account) {
    return onStrand([core = core_, thread = std::move(thread), account = std::move(account)]() mutable {
        return core->target(std::move(thread), std::move(account));
    });
}

// Takes no file turn: it does not suspend between looking up the session and copying its target. A
// thread that names no native session gets the same refusal as an unknown one.
asio::awaitable<WorkTarget> NativeCLIAdapter::Core::target(ConversationRef thread, AccountContext account) {
    const std::optional<NativeSessionReference> reference = thread.nativeSession();
    const NativeSessionRecord* session = reference ? stored(*reference) : nullptr;
    if (!session || session->account.binding() != account.binding())
        throw Refusal::unavailable("Native account/reservation binding changed");
    co_return session->target;
}

asio::awaitable<AgentCapability> NativeCLIAdapter::readiness(WorkTarget target, AccountContext account) {
    return onStrand([core = core_, target = std::move(target), account = std::move(account)]() mutable {
        return core->readiness(std::move(target), std::move(account));
    });
}

// Tells whether a message may be sent to this session now. Where resuming is no concern, the
// answer is the account's usage capability; otherwise there must be proof that no interactive
// writer has the conversation open.
asio::awaitable<AgentCapability> NativeCLIAdapter::Core::readiness(WorkTarget target,
                                                                   AccountContext account) {
    const NativeAgentCapabilities offered = co_await capabilities(account);
    if (!offered.delivery.qualified)
        co_return offered.delivery;
    // Looked up after capabilities has returned, so the pointer does not have to last across that
    // suspension.
    const NativeSessionRecord* session = stored(target);
    if (!session)
        throw DataFault(DataFault::invalid);
    // Without a conversation there is nothing to resume, and nobody else can write to it.
    if (!session->nativeConversationID)
        co_return offered.usage;
    // Copied before the awaits below, during which the map may be replaced.
    const NativeSessionRecord record = *session;
    // The owner's confirmation for the last run stands in for the evidence, which is then not
    // asked.
    if (const auto run = co_await lastRun(record); run && run->ownerConfirmedStopped == true)
        co_return offered.usage;
    // Held by a shared pointer of its own, so the evidence stays alive while it is awaited. If
    // none is set, the session counts as not ready.
    if (const std::shared_ptr<NativeSessionEvidence> evidence = checks_.evidence) {
        if (co_await evidence->noInteractiveWriter(record))
            co_return offered.usage;
    }
    co_return AgentCapability{
        false, "Native CLI resume needs qualified evidence that no interactive writer owns the chat"};
}

asio::awaitable<bool> NativeCLIAdapter::sourceStopped(WorkTarget target, AccountContext account) {
    return onStrand([core = core_, target = std::move(target), account = std::move(account)]() mutable {
        return core->sourceStopped(std::move(target), std::move(account));
    });
}

// Tells whether the session's work has surely ended where it ran. false means not proven, not that
// something is running, so a missing session, record or evidence gives false.
asio::awaitable<bool> NativeCLIAdapter::Core::sourceStopped(WorkTarget target, AccountContext account) {
    // observe checks target and account and takes a file turn of its own, so this must not be
    // called with a turn held. It may also store a conversation id, which is why the session is
    // looked up only afterwards.
    const CodexWorkState state = co_await observe(target, account);
    if (state.phase == CodexWorkState::Phase::running || state.phase == CodexWorkState::Phase::unknown)
        co_return false;
    const NativeSessionRecord* session = stored(target);
    if (!session)
        co_return false;
    // The last run is neither running nor unknown here, and without a conversation there is
    // nothing another writer could continue.
    if (!session->nativeConversationID)
        co_return true;
    const NativeSessionRecord record = *session;
    if (const auto run = co_await lastRun(record); run && run->ownerConfirmedStopped == true)
        co_return true;
    const std::shared_ptr<NativeSessionEvidence> evidence = checks_.evidence;
    if (!evidence)
        co_return false;
    // The first of two proofs. If a writer cannot be ruled out, the last run is put to the
    // evidence instead, which needs at least one run.
    if (co_await evidence->noInteractiveWriter(record))
        co_return true;
    if (record.runIDs.empty())
        co_return false;
    // Read again, because the record may have changed while the evidence was awaited.
    const auto run = co_await lastRun(record);
    if (!run)
        co_return false;
    co_return co_await evidence->stoppedAtSource(record, *run);
}

} // namespace corvane
