// The backend's source stop and pending reports: whether a chat verifiably finished its turn, and
// the reports that managed runs left for the work queue.

#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/cursor/CursorReadingAge.hpp"

#include <algorithm>

namespace corvane {

// The arguments are taken by value and moved into the closure, so the work on the strand does not
// depend on the caller's strings staying alive.
asio::awaitable<bool> CursorExecutionBackend::sourceStopped(std::string chatKey,
                                                            std::optional<std::string> expectedTurn) {
    return onStrand([this, chatKey = std::move(chatKey),
                     expectedTurn = std::move(expectedTurn)]() -> asio::awaitable<bool> {
        co_return isSourceStopped(chatKey, expectedTurn);
    });
}

// Answers from stored state without a refresh, so the account must have been read recently enough
// for the stop-evidence rule. Any doubt gives false, and callers cannot tell the cause.
bool CursorExecutionBackend::isSourceStopped(const std::string& chatKey,
                                             const std::optional<std::string>& expectedTurn) const {
    if (stopped_ || !account_ || stored_.authorizedAccountID != account_->id || !accountAt_ ||
        !CursorReadingAge::stopEvidenceAccount().accepts(*accountAt_, now())) {
        return false;
    }
    // Only the chat's first observation is evidence.
    const auto session =
        std::ranges::find_if(stored_.sessions, [&](const CursorSessionObservation& candidate) {
            return candidate.state.thread.id == chatKey;
        });
    if (session == stored_.sessions.end())
        return false;
    const CodexThreadState& thread = session->state.thread;
    if (!thread.identity)
        return false;
    const AgentTargetIdentity& identity = *thread.identity;
    const bool desktop = identity.surface == AgentExecutionSurface::desktop;
    // The stop hook's version is compared with the program that owns the chat: the desktop
    // application or the CLI.
    const std::string& version = desktop ? account_->desktopVersion : account_->cliVersion;
    const auto phase = session->state.phase;
    // The chat must belong to this account, owner and data root, and its last turn must have
    // ended, whether completed or failed. Without an expected turn any non-empty one will do; if
    // "t1" is expected and the latest is "t2", the answer is false. A missing, empty or "unknown"
    // hook version proves nothing.
    if (identity.accountID != account_->id || identity.provider != AgentProvider::cursor ||
        identity.owner != registry_.owner() || identity.dataRoot != registry_.dataRoot() || !thread.known ||
        !thread.latestTurn || thread.latestTurn->empty() ||
        (expectedTurn && thread.latestTurn != expectedTurn) ||
        (phase != CodexWorkState::Phase::completed && phase != CodexWorkState::Phase::failed) ||
        !session->stopHookVersion || session->stopHookVersion->empty() ||
        *session->stopHookVersion == "unknown" || *session->stopHookVersion != version ||
        !installation_.matchesHookExecutable(session->context.agentExecutable, identity.surface) ||
        identity.executable != (desktop ? appExecutable() : cliExecutable())) {
        return false;
    }
    // For the CLI the recorded evidence is enough. A desktop chat must also pass a check of its
    // target, and a check that throws counts as not stopped.
    if (!desktop)
        return true;
    try {
        return installation_.verifyDesktopTarget(identity);
    } catch (const std::exception&) {
        return false;
    }
}

asio::awaitable<std::vector<WorkReport>> CursorExecutionBackend::pendingReports() {
    return onStrand(
        [this]() -> asio::awaitable<std::vector<WorkReport>> { co_return runs_.pendingReports(); });
}

// Takes its own copy of the report, which must outlive the switch to the strand.
asio::awaitable<void> CursorExecutionBackend::acknowledge(WorkReport report) {
    return onStrand([this, report = std::move(report)]() -> asio::awaitable<void> {
        runs_.acknowledge(report);
        co_return;
    });
}

} // namespace corvane
