/*
 * Answers whether the Codex turn of a native run has ended, by matching the run's executable,
 * conversation, workspace, message and date against the session logs under the account's data
 * root. The calling coroutine only gathers values; one closure, carried to the blocking executor
 * by runOn, does the fingerprinting and the log reading. A false answer means that a stop was not
 * shown, not that the turn is still running.
 */
#include "app/worker/CodexSessionEvidence.hpp"

#include "domain/core/Clock.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/async/RunOn.hpp"
#include "storage/codex/CodexSessionLogs.hpp"

#include <filesystem>
#include <utility>

namespace corvane {

using boost::asio::awaitable;

CodexSessionEvidence::CodexSessionEvidence(boost::asio::any_io_executor blocking,
                                           std::shared_ptr<const Clock> clock,
                                           std::shared_ptr<ExecutableFingerprintCache> fingerprints)
    : blocking_(std::move(blocking))
    , clock_(std::move(clock))
    , fingerprints_(std::move(fingerprints)) {}

awaitable<bool> CodexSessionEvidence::noInteractiveWriter(NativeSessionRecord /*session*/) {
    co_return false;
}

awaitable<bool> CodexSessionEvidence::stoppedAtSource(NativeSessionRecord session, NativeRunRecord run) {
    if (!session.nativeConversationID)
        co_return false;
    // Named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice. The
    // executable is fingerprinted off the caller's executor too.
    auto check = [clock = clock_, fingerprints = fingerprints_,
                  executable = session.account.launchExecutable(), root = session.account.dataRoot,
                  conversation = *session.nativeConversationID, workspace = session.target.workspace,
                  run = std::move(run)]() -> awaitable<bool> {
        // A run recorded with fingerprint A while the file now gives B ends here, before a log is
        // opened.
        if (fingerprints->codex(executable) != run.executableFingerprint)
            co_return false;
        const CodexSessionLogs logs{std::filesystem::path(root)};
        co_return logs.ownedCLITurnStopped(conversation, workspace, run.message, run.date, clock->now());
    };
    co_return co_await runOn(blocking_, std::move(check));
}

} // namespace corvane
