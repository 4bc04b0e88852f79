/*
 * Answers a scan by bringing a table of hits up to date and copying a sorted list out of it. A
 * pass walks the session folders, reads the recent rollouts whose revision the table lacks, then
 * drops the entries that the walk did not meet; thread names are joined last. The table, the
 * folder listings and the index outlive the pass, so the work belongs on the strand.
 */
#include "storage/codex/CodexUsageLimitMonitor.hpp"

#include "platform/files/FileError.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;

// Members are initialized in the order they are declared, so `sessions_` must stay declared before
// `folders_` and `index_`, which take its root.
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
    hits_.startPass();
    const bool enumerated = folders_.walk(now, [&](const RolloutFolders::Rollout& rollout) {
        // The entry itself: a link is not a rollout.
        struct stat status {};
        if (::fstatat(rollout.folder.get(), rollout.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw platform::lastSystemError("inspect", rollout.path);
        // Returning before current() leaves the entry unmet, so a kept hit falls out at
        // dropUnmet() once its file is older than the window. With `now` at 1000000 the cutoff is
        // 308800: a file modified at 308799 is left out, one at 308800 stays.
        if (!S_ISREG(status.st_mode) || modificationDate(status) < cutoff)
            return;
        const RolloutRevision revision = RolloutRevision::of(status);
        if (hits_.current(rollout.path, revision))
            return;
        // A failure leaves the revision unrecorded, so the next scan reads the file again.
        hits_.record(rollout.path, revision, CodexSessionLogs::usageLimitHit(rollout.path, timeZone_));
    });
    if (!enumerated)
        throw CodexSessionLogs::Failure::unreadable(folders_.root());
    hits_.dropUnmet();

    // Without an index the hits have no names.
    const CodexSessionIndex::ThreadNames& names = index_.readableNames();
    std::vector<std::pair<const std::string*, CodexUsageLimitHit>> found;
    for (const auto& [path, entry] : hits_) {
        if (!entry.value)
            continue;
        // A copy: the name is looked up afresh in each scan, and the kept hit is left as it was
        // read.
        CodexUsageLimitHit named = *entry.value;
        const auto name = names.find(named.thread);
        named.chat = name == names.end() ? std::nullopt : std::optional<std::string>(name->second);
        found.emplace_back(&path, std::move(named));
    }
    // Earliest first, ties in path order.
    std::ranges::sort(found, [](const auto& a, const auto& b) {
        if (a.second.failedAt != b.second.failedAt)
            return a.second.failedAt < b.second.failedAt;
        // Paths compare by component, not as one string: "a/b" comes before "a-b/c", although '-'
        // sorts below '/'.
        return fs::path(*a.first) < fs::path(*b.first);
    });
    std::vector<CodexUsageLimitHit> result;
    result.reserve(found.size());
    for (auto& [path, hit] : found)
        result.push_back(std::move(hit));
    return result;
}

} // namespace corvane
