#include "storage/ActivityLog.hpp"

#include "domain/json/Codec.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/paths/AppPaths.hpp"

#include <limits>
#include <ranges>
#include <string_view>

namespace corvane {
namespace {

const json::CodingOptions isoDates{json::DateForm::iso8601};

std::optional<ActivityEntry> decodeLine(std::string_view line) {
    if (line.empty())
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

} // namespace

ActivityLog ActivityLog::standard(const AppPaths& paths) {
    return ActivityLog(paths.activityLog(), 10000, 5000);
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
    auto entries = all();
    if (entries.size() > limit)
        entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(limit));
    return entries;
}

void ActivityLog::rotateIfNeeded() const {
    auto entries = all();
    if (entries.size() <= maximumEntries_)
        return;
    entries.erase(entries.begin(),
                  entries.end() - static_cast<std::ptrdiff_t>(std::min(keptAfterRotation_, entries.size())));
    replace(encodeLines(entries));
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
