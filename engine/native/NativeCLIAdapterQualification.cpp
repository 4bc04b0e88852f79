// The adapter's qualification: one bounded run in a fresh repository whose exact reply proves
// that the account's tool answers, recorded as the executable's fingerprint.
#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"

#include <stop_token>

namespace corvane {
namespace {

// Proves that an account's tool answers by sending it one message through the same launch as
// ordinary work, in a newly made folder under the root. qualify returns as soon as the process is
// started and recorded; it does not wait for the reply. reconcileQualifications does the second
// half: it goes over the stored sessions, looks for a completed reply equal to the nonce kept in
// the run record, and reports the match to the routing engine. The nonce and the executable's
// fingerprint, both written at launch, tie the two halves together.
constexpr std::string_view repositoryRefusal = "Cannot prepare isolated native qualification repository";

} // namespace

asio::awaitable<void> NativeCLIAdapter::Core::initialiseRepository(std::filesystem::path folder) {
    // The setting is given with -c, so it holds for this one command and changes no configuration
    // file.
    platform::ChildProcessOptions options{
        .program = qualification_.git,
        .arguments = {"-c", "init.templateDir=", "init", "--quiet", folder.string()},
        .environment = environment_,
        .timeLimit = qualification_.gitTimeLimit,
    };
    platform::ChildResult result;
    try {
        // Off the actor: the adapter keeps answering while git runs. A git that hangs is stopped
        // at the limit, one still running when the adapter stops is stopped then, and either is
        // reaped.
        platform::ChildProcess git = platform::ChildProcess::start(executor_, std::move(options));
        // Declared after the child, so it is destroyed first and the callback cannot reach a child
        // that is gone. If the stop was already requested, the callback runs at once, here in the
        // constructor.
        const std::stop_callback stopping(stopping_.get_token(), [&git] { git.terminate(); });
        result = co_await git.wait();
    } catch (const platform::ChildProcessError& error) {
        // Only the time limit becomes a refusal; other process errors go on to the caller
        // unchanged.
        if (error.reason() == platform::ChildProcessError::Reason::timedOut)
            throw Refusal::unavailable(std::string(repositoryRefusal));
        throw;
    }
    if (!result.succeeded())
        throw Refusal::unavailable(std::string(repositoryRefusal));
}

asio::awaitable<WorkTarget> NativeCLIAdapter::qualify(AccountContext account, std::string workspace) {
    (void)workspace; // a qualification always runs in a fresh folder of its own
    return onStrand(
        [core = core_, account = std::move(account)]() mutable { return core->qualify(std::move(account)); });
}

asio::awaitable<WorkTarget> NativeCLIAdapter::Core::qualify(AccountContext account) {
    // Read before the first suspension. Other work can run on the strand during each co_await
    // below, so the gate may close and open again meanwhile; a changed revision shows that even
    // when paused_ is false again.
    const std::int64_t revision = gateRevision_;
    if (paused_ || stopped_)
        throw Refusal::unavailable("Resume Corvane before native qualification");
    const WorkAllowance allowance = co_await refreshUsage(account);
    co_await routing_->admission(account.id, allowance);

    // A new id for each qualification, so no earlier run's files are found in the folder.
    const std::filesystem::path folder = root_ / "qualifications" / ids_->next().lowercaseText();
    const auto makeFolder = [folder] { platform::createMissingDirectories(folder); };
    co_await onFiles(makeFolder);
    co_await initialiseRepository(folder);
    // The folder must exist by now, because createSession refuses a workspace that is no
    // directory. The reservation id is new too, so this adds a session instead of finding one.
    const WorkTarget target =
        co_await createSession(account, folder.string(), AgentExecutionSurface::cli, ids_->next());
    const Uuid runID = ids_->next();
    const std::string nonce = "CORVANE-NATIVE-" + ids_->next().text();
    // The deadline counts from when the usage was observed, not from now. Ten seconds spent on git
    // and on waiting for the turn leave admissionSeconds less ten for the launch, which refuses
    // once the deadline has passed.
    LaunchRequest request{.target = target,
                          .account = account,
                          .message = "Reply exactly " + nonce + ". Use no tools and do no other work.",
                          .runID = runID,
                          .deadline = allowance.observedAt.advanced(admissionSeconds),
                          .nonce = nonce,
                          .revision = revision};
    // createSession enters a file turn of its own, so this one is taken only after it has
    // returned.
    const FileTurn turn = co_await fileTurns_.enter();
    if (paused_ || stopped_ || gateRevision_ != revision)
        throw Refusal::unavailable("Native qualification gate closed");
    co_await launch(turn, std::move(request));
    co_return target;
}

// Gives the session's last run if it is a qualification that was answered correctly, otherwise
// nothing. The caller must pass a session with at least one run, since runIDs.back() is read here.
asio::awaitable<std::optional<NativeRunRecord>>
NativeCLIAdapter::Core::completedQualification(const FileTurn& turn, NativeSessionRecord session) {
    const std::optional<NativeRunRecord> run = co_await lastRun(session);
    if (!run || !run->qualificationNonce || run->ownerConfirmedStopped == true)
        co_return std::nullopt;
    const CodexWorkState state = co_await sessionState(turn, session);
    // White space around the reply is ignored, but nothing else: the nonce followed by a line
    // break matches, the nonce with a full stop does not. latestTurn is filled in only once the
    // run's start was seen in its output, so a reply without a start does not count.
    if (state.phase != CodexWorkState::Phase::completed || !state.finalResponse ||
        text::trimmed(*state.finalResponse) != *run->qualificationNonce ||
        state.thread.latestTurn != session.runIDs.back().text())
        co_return std::nullopt;
    co_return run;
}

asio::awaitable<void> NativeCLIAdapter::reconcileQualifications() {
    return onStrand([core = core_] { return core->reconcileQualifications(); });
}

// Can be called again and again: it keeps no mark of what was reported, so a run that still
// matches is recorded anew.
asio::awaitable<void> NativeCLIAdapter::Core::reconcileQualifications() {
    // The keys are copied because the loop suspends, and sessionState may replace the map when it
    // learns a conversation id. An iterator kept across that would dangle.
    std::vector<NativeSessionReference> references;
    for (const auto& [reference, session] : sessions_)
        references.push_back(reference);
    for (const NativeSessionReference& reference : references) {
        std::optional<NativeSessionRecord> session;
        std::optional<NativeRunRecord> run;
        {
            // The turn ends before the routing engine is awaited.
            const FileTurn turn = co_await fileTurns_.enter();
            const auto found = sessions_.find(reference);
            if (found == sessions_.end() || found->second.runIDs.empty())
                continue;
            // A copy, because it is used after the turn has ended, when the map may change.
            session = found->second;
            run = co_await completedQualification(turn, *session);
        }
        if (!run)
            continue;
        // The account stored with the session, as it was reserved.
        const auto readFingerprint = [core = shared_from_this(), account = session->account] {
            return core->executableFingerprint(account);
        };
        const std::string fingerprint = co_await onExecutor(readFingerprint);
        // The fingerprint is taken again now and compared with the one from the launch. If the
        // executable was replaced in between, the old reply says nothing about the new one and is
        // passed over.
        if (fingerprint != run->executableFingerprint)
            continue;
        co_await routing_->recordCLIQualification(session->account.id, run->executableFingerprint,
                                                  session->account.binding());
    }
}

} // namespace corvane
