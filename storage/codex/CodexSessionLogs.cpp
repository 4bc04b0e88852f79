#include "storage/codex/CodexSessionLogs.hpp"

#include "storage/codex/CodexSessionIndex.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t firstLineChunk = 16 * 1024;
constexpr std::size_t firstLineLimit = 0xFFFFF; // 1,048,575 bytes
constexpr std::size_t tailSize = 0x400000;      // 4 MiB

// The first rollout file of the thread below `folder`, in the order the walk meets them.
std::optional<fs::path> findRollout(const fs::path& folder, const std::string& suffix) {
    std::optional<fs::path> found;
    walkFolder(folder, [&](const fs::path& entry) {
        const std::string name = entry.filename().string();
        if (name.starts_with("rollout-") && name.ends_with(suffix))
            found = entry;
        return !found;
    });
    return found;
}

} // namespace

CodexSessionLogs::Failure CodexSessionLogs::Failure::noSession(const std::string& thread) {
    return Failure(Kind::noSession, thread, "Codex has no session log for " + thread + ".");
}

CodexSessionLogs::Failure CodexSessionLogs::Failure::archivedSession(const std::string& thread) {
    return Failure(Kind::archivedSession, thread,
                   "This chat is archived in Codex. Unarchive it in Codex to resume.");
}

CodexSessionLogs::Failure CodexSessionLogs::Failure::unreadable(const fs::path& path) {
    return Failure(Kind::unreadable, path.string(), "Couldn't read " + path.string() + ".");
}

fs::path CodexSessionLogs::rolloutURL(std::string_view thread) const {
    // The "-" before the id keeps an id that ends another id from matching that one's file.
    const std::string suffix = "-" + std::string(thread) + ".jsonl";
    if (auto live = findRollout(root_ / "sessions", suffix))
        return *live;
    if (findRollout(root_ / "archived_sessions", suffix))
        throw Failure::archivedSession(std::string(thread));
    throw Failure::noSession(std::string(thread));
}

CodexSessionLogs::ThreadNames CodexSessionLogs::threadNames() const {
    CodexSessionIndex index = CodexSessionIndex::of(root_);
    return index.names();
}

std::vector<std::string> CodexSessionLogs::threadIDs(std::string_view name) const {
    std::vector<std::string> ids;
    for (const auto& [id, threadName] : threadNames()) {
        if (threadName == name)
            ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::optional<std::string> CodexSessionLogs::firstLine(const fs::path& file) {
    RolloutFile rollout(file);
    std::string line;
    while (line.size() <= firstLineLimit) {
        const std::string chunk = rollout.read(firstLineChunk);
        if (chunk.empty())
            break;
        const std::size_t end = chunk.find('\n');
        if (end != std::string::npos) {
            line.append(chunk, 0, end);
            return line;
        }
        line += chunk;
    }
    if (line.size() > firstLineLimit || line.empty())
        return std::nullopt;
    return line;
}

RolloutLines CodexSessionLogs::tailLines(const fs::path& file) {
    const RolloutFile rollout(file);
    const std::uint64_t size = rollout.size();
    const std::uint64_t start = size > tailSize ? size - tailSize : 0;
    // At most the 4 MiB from the start: a file that grows meanwhile gives a consistent piece (or
    // one that ends mid-line, refused below) rather than an unbounded read.
    std::string bytes = rollout.readAt(start, tailSize);
    if (!bytes.empty() && bytes.back() != '\n')
        throw Failure::unreadable(file);
    return RolloutLines(std::move(bytes));
}

} // namespace corvane
