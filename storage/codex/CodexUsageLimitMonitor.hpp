#pragma once

#include "domain/codex/CodexUsageLimitHit.hpp"
#include "domain/core/Date.hpp"
#include "domain/text/formats/TimeZone.hpp"
#include "platform/async/Actor.hpp"
#include "storage/codex/CodexSessionIndex.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFolders.hpp"
#include "storage/codex/RolloutRevisions.hpp"

#include <optional>
#include <vector>

namespace corvane {

// Keeps the list of the Codex conversations of one Codex home whose last turn stopped at a usage
// limit, across every rollout under "sessions" modified in the last 8 days. A scan reads only the
// rollouts that are new or changed (by size and modification date) since the scan before; the
// others keep the hit found when they were last read. The session index is read likewise, as far
// as it changed.
//
// An actor with no timer: it does nothing between the scans its owner asks for. A scan blocks its
// strand on file reads for as long as it takes. The owner keeps the monitor alive until each scan
// has returned.
class CodexUsageLimitMonitor final : public Actor {
public:
    // Rollouts modified longer ago than this before a scan's `now` are left out.
    static constexpr double window = 691200; // 8 days

    // Usage-limit messages are read in `timeZone`.
    CodexUsageLimitMonitor(const asio::any_io_executor& executor, CodexSessionLogs sessions,
                           text::TimeZone timeZone);

    // The current hits, earliest `failedAt` first (ties in path order), each with `chat` set to
    // the thread's name in the session index when it has one. Fails with
    // CodexSessionLogs::Failure unreadable and the folder's path when "sessions" cannot be
    // enumerated, with the platform's error when an entry cannot be looked at, and with the
    // failure of reading a changed rollout; that rollout is read again by the next scan, and the
    // work done before the failure is kept.
    asio::awaitable<std::vector<CodexUsageLimitHit>> scan(Date now);

private:
    std::vector<CodexUsageLimitHit> scanOnStrand(Date now);

    const CodexSessionLogs sessions_;
    const text::TimeZone timeZone_;
    RolloutFolders folders_;
    // The hit found in each recent rollout when it was last read, if any.
    RolloutRevisions<std::optional<CodexUsageLimitHit>> hits_;
    CodexSessionIndex index_;
};

} // namespace corvane
