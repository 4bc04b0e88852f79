#include "storage/ActivityLog.hpp"

#include "domain/json/Codec.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/LinesFromEnd.hpp"
#include "storage/paths/AppPaths.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <ranges>
#include <string_view>

namespace corvane {
namespace {

const json::CodingOptions isoDates{json::DateForm::iso8601};

std::optional<ActivityEntry> decodeLine(std::string_view line) {
    if (line.empty() || line.size() > ActivityLog::maximumEntryBytes)
        return std::nullopt;
    try {
        return json::decodeText<ActivityEntry>(line, isoDates);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::string encodeLines(const std::vector<ActivityEntry>& entries) {
    std::string block;
    for (const auto& entry : entries) {
        block += json::encodeText(entry, {}, isoDates);
        block += '\n';
    }
    return block;
}

// The pieces of the text between line feeds, the empty ones included.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (const auto piece : text | std::views::split('\n'))
        pieces.emplace_back(piece.begin(), piece.end());
    return pieces;
}

// Hands the log's entries to `visit`, newest first, until it answers false or the file's start
// is reached; with its size. Nothing at all when no file is there.
void forEachFromEnd(const std::filesystem::path& path,
                    const std::function<bool(ActivityEntry&&, std::size_t fileSize)>& visit) {
    const std::optional<platform::OpenedOwnedFile> opened = platform::openOwnedFile(path);
    if (!opened)
        return;
    const auto size = static_cast<std::size_t>(opened->status.st_size);
    LinesFromEnd lines(opened->file, opened->status.st_size, path, ActivityLog::maximumEntryBytes);
    while (const std::optional<std::string_view> line = lines.next()) {
        if (auto entry = decodeLine(*line); entry && !visit(std::move(*entry), size))
            return;
    }
}

} // namespace

ActivityLog ActivityLog::standard(const AppPaths& paths) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    return ActivityLog(paths.activityLog(), 10000, 5000, {.maximum = 32 * mebibyte, .kept = 16 * mebibyte});
}

std::optional<std::string> ActivityLog::contents() const {
    return platform::readOwnedFile(path_, std::numeric_limits<std::size_t>::max());
}

void ActivityLog::replace(std::string_view bytes) const {
    platform::createMissingDirectories(path_.parent_path());
    platform::writeOwnedFileAtomically(path_, bytes);
}

void ActivityLog::append(const std::vector<ActivityEntry>& entries) const {
    if (entries.empty())
        return;
    const std::string block = encodeLines(entries);
    platform::createMissingDirectories(path_.parent_path());
    // A torn last line (a crash mid-append, a hand edit) stays a line of its own: the new
    // entries begin after a line feed instead of being glued to it.
    platform::appendOwnedLine(path_, block, {.appendsOnFreshLine = true});
}

std::vector<ActivityEntry> ActivityLog::all() const {
    std::vector<ActivityEntry> entries;
    const auto text = contents();
    if (!text)
        return entries;
    for (const auto line : splitLines(*text)) {
        if (auto entry = decodeLine(line))
            entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<ActivityEntry> ActivityLog::load(std::size_t limit) const {
    std::vector<ActivityEntry> entries;
    if (limit == 0)
        return entries;
    forEachFromEnd(path_, [&](ActivityEntry&& entry, std::size_t) {
        entries.push_back(std::move(entry));
        return entries.size() < limit;
    });
    std::ranges::reverse(entries);
    return entries;
}

void ActivityLog::rotateIfNeeded() const {
    // The newest lines that a rotation keeps, newest first, gathered while the entries are counted.
    std::vector<std::string> kept;
    std::size_t keptBytes = 0;
    bool keptComplete = false; // an entry did not fit: none older is kept either
    std::size_t counted = 0;
    bool due = false;
    forEachFromEnd(path_, [&](ActivityEntry&& entry, std::size_t fileSize) {
        due = due || fileSize > bytes_.maximum;
        if (!keptComplete) {
            std::string line = json::encodeText(entry, {}, isoDates) + '\n';
            if (kept.size() < keptAfterRotation_ && line.size() <= bytes_.kept - keptBytes) {
                keptBytes += line.size();
                kept.push_back(std::move(line));
            } else {
                keptComplete = true;
            }
        }
        due = due || ++counted > maximumEntries_;
        // Reading on changes neither what is kept nor whether the rotation is due.
        return !(due && keptComplete);
    });
    if (!due)
        return;
    std::string block;
    block.reserve(keptBytes);
    for (const std::string& line : std::views::reverse(kept))
        block += line;
    replace(block);
}

void ActivityLog::clear() const {
    platform::removeOwnedFile(path_);
}

void ActivityLog::clear(Agent agent) const {
    const auto text = contents();
    if (!text)
        return;
    std::string kept;
    bool first = true;
    for (const auto line : splitLines(*text)) {
        const auto entry = decodeLine(line);
        if (entry && entry->agent == agent)
            continue;
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    }
    if (kept != *text)
        replace(kept);
}

void ActivityLog::exportTo(const std::filesystem::path& destination, std::optional<Agent> agent) const {
    auto entries = all();
    if (agent)
        std::erase_if(entries, [&](const ActivityEntry& entry) { return entry.agent != *agent; });
    const std::string text = json::encodeText(entries, {.prettyPrinted = true, .sortedKeys = true}, isoDates);
    platform::writeOwnedFileAtomically(destination, text);
}

} // namespace corvane
