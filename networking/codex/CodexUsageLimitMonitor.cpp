#include "networking/codex/CodexUsageLimitMonitor.hpp"

#include "networking/codex/RolloutFile.hpp"

#include <algorithm>
#include <set>

namespace corvane {

namespace fs = std::filesystem;

CodexUsageLimitMonitor::CodexUsageLimitMonitor(const asio::any_io_executor& executor,
                                               CodexSessionLogs sessions, text::TimeZone timeZone)
    : Actor(executor)
    , sessions_(std::move(sessions))
    , timeZone_(std::move(timeZone))
    , index_(CodexSessionIndex::of(sessions_.root())) {}

asio::awaitable<std::vector<CodexUsageLimitHit>> CodexUsageLimitMonitor::scan(Date now) {
    return onStrand(
        [this, now]() -> asio::awaitable<std::vector<CodexUsageLimitHit>> { co_return scanOnStrand(now); });
}

std::vector<CodexUsageLimitHit> CodexUsageLimitMonitor::scanOnStrand(Date now) {
    const fs::path folder = sessions_.root() / "sessions";
    const Date cutoff = now.advanced(-window);
    std::set<fs::path> seen;
    const bool enumerated = walkFolder(folder, [&](const fs::path& entry) {
        if (!isRolloutFileName(entry.filename().string()))
            return true;
        const RolloutAttributes attributes = rolloutAttributes(entry);
        if (!attributes.regularFile || attributes.modified < cutoff)
            return true;
        seen.insert(entry);
        const Revision revision{.size = attributes.size, .modified = attributes.modified};
        const auto known = revisions_.find(entry);
        if (known != revisions_.end() && known->second == revision)
            return true;
        // A failure leaves the revision unrecorded, so the next scan reads the file again.
        if (auto hit = CodexSessionLogs::usageLimitHit(entry, timeZone_)) {
            hits_.insert_or_assign(entry, std::move(*hit));
        } else {
            hits_.erase(entry);
        }
        revisions_.insert_or_assign(entry, revision);
        return true;
    });
    if (!enumerated)
        throw CodexSessionLogs::Failure::unreadable(folder);
    std::erase_if(revisions_, [&](const auto& entry) { return !seen.contains(entry.first); });
    std::erase_if(hits_, [&](const auto& entry) { return !seen.contains(entry.first); });

    // Without an index the hits have no names.
    const CodexSessionIndex::ThreadNames& names = index_.readableNames();
    std::vector<CodexUsageLimitHit> result;
    for (const auto& [path, hit] : hits_) {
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
