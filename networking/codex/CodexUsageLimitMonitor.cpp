/*
 * Finds the rollouts under "sessions" that report a usage limit hit and returns the hits in order
 * of failure time. Each scan walks the folders on the actor's strand and parses just the files
 * whose size or modification time changed, keeping revisions and hits from one scan to the next.
 * Entries the walk did not confirm are then dropped, and chat names are added from the session
 * index last.
 */
#include "networking/codex/CodexUsageLimitMonitor.hpp"

#include "networking/codex/RolloutFile.hpp"
#include "platform/files/FileError.hpp"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace corvane {

namespace fs = std::filesystem;

CodexUsageLimitMonitor::CodexUsageLimitMonitor(const asio::any_io_executor& executor,
                                               CodexSessionLogs sessions, text::TimeZone timeZone)
    : Actor(executor)
    , sessions_(std::move(sessions))
    , timeZone_(std::move(timeZone))
    , folders_(sessions_.root() / "sessions")
    , index_(CodexSessionIndex::of(sessions_.root())) {}

asio::awaitable<std::vector<CodexUsageLimitHit>> CodexUsageLimitMonitor::scan(Date now) {
    return onStrand(
        [this, now]() -> asio::awaitable<std::vector<CodexUsageLimitHit>> { co_return scanOnStrand(now); });
}

std::vector<CodexUsageLimitHit> CodexUsageLimitMonitor::scanOnStrand(Date now) {
    const Date cutoff = now.advanced(-window);
    // Each scan has its own number, stamped on the entries it confirms. A rollout stamped 4 that
    // scan 5 does not meet, or finds too old, still says 4 and is dropped below.
    const std::uint64_t scan = ++scans_;
    const bool enumerated = folders_.walk(now, [&](const RolloutFolders::Rollout& rollout) {
        // The entry itself: a link is not a rollout.
        struct stat status {};
        if (::fstatat(rollout.folder.get(), rollout.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw platform::lastSystemError("inspect", rollout.path);
        const Revision revision{.size = static_cast<std::uint64_t>(status.st_size),
                                .modified = modificationDate(status)};
        if (!S_ISREG(status.st_mode) || revision.modified < cutoff)
            return;
        const auto known = revisions_.find(rollout.path);
        if (known != revisions_.end() && known->second.revision == revision) {
            known->second.scanned = scan;
            return;
        }
        // A failure leaves the revision unrecorded, so the next scan reads the file again.
        const fs::path path(rollout.path);
        if (auto hit = CodexSessionLogs::usageLimitHit(path, timeZone_)) {
            hits_.insert_or_assign(path, std::move(*hit));
        } else {
            // A changed rollout may no longer report a hit, so the one from its earlier revision
            // must go.
            hits_.erase(path);
        }
        revisions_.insert_or_assign(rollout.path, Seen{.revision = revision, .scanned = scan});
    });
    // Checked before the pruning, which would otherwise take unvisited rollouts for vanished ones.
    if (!enumerated)
        throw CodexSessionLogs::Failure::unreadable(folders_.root());
    std::erase_if(revisions_, [&](const auto& entry) { return entry.second.scanned != scan; });
    // Runs after revisions_ is pruned, since a hit lives just as long as its revision.
    std::erase_if(hits_, [&](const auto& entry) { return !revisions_.contains(entry.first.native()); });

    // Without an index the hits have no names.
    const CodexSessionIndex::ThreadNames& names = index_.readableNames();
    std::vector<CodexUsageLimitHit> result;
    for (const auto& [path, hit] : hits_) {
        // The name goes on a copy, so a renamed chat shows up without its rollout being read
        // again.
        CodexUsageLimitHit named = hit;
        const auto name = names.find(hit.thread);
        named.chat = name == names.end() ? std::nullopt : std::optional<std::string>(name->second);
        result.push_back(std::move(named));
    }
    // hits_ is in path order, which stable sorting keeps among equal times.
    std::ranges::stable_sort(result, {}, &CodexUsageLimitHit::failedAt);
    return result;
}

} // namespace corvane
