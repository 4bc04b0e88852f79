#include "domain/core/Uuid.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DirectoryStream.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/FileStamp.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unordered_set>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr double windowSeconds = 691200; // how far back a rollout's modification may lie: 8 days
constexpr double futureTolerance = 1;    // how far ahead of `now` it may lie
constexpr std::size_t maximumDepth = 16; // folder levels below "sessions"
constexpr std::size_t maximumEntries = 20000;
constexpr std::size_t maximumRollouts = 500;
constexpr std::size_t threadIDLength = 36;

// The rollout files in the window, by path (ordered as plain text).
// Any change of a rollout's place, content or time shows in its stamp.
using StampTable = std::map<std::string, platform::FileStamp>;

using Failure = CodexSessionLogs::Failure;

std::size_t componentCount(const fs::path& path) {
    return static_cast<std::size_t>(std::distance(path.begin(), path.end()));
}

using Directory = platform::DirectoryStream;

// The folder opened for listing, refusing to follow a link put in its place since it was examined.
Directory openFolder(const fs::path& folder) {
    std::error_code error;
    platform::FileDescriptor descriptor =
        platform::FileDescriptor::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0, error);
    if (!descriptor)
        throw platform::FileError("list", folder, error);
    Directory directory(::fdopendir(descriptor.get()));
    if (!directory)
        throw platform::lastSystemError("list", folder);
    descriptor.release(); // now owned by the listing
    return directory;
}

// The names in the folder, in listing order, without "." and "..".
std::vector<std::string> folderNames(const fs::path& folder) {
    const Directory directory = openFolder(folder);
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (!entry) {
            if (errno != 0)
                throw platform::lastSystemError("list", folder);
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
}

// The entry's status without following a link; nothing when it cannot be examined.
std::optional<struct stat> linkStatus(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

// Walks the session tree under strict rules and stamps every rollout file modified in the window.
// Anything the walk cannot vouch for (another owner, a link, a tree too deep or too large, a
// recent rollout of an unexpected kind or time) fails rather than being passed over.
StampTable reconnectStamps(const fs::path& sessions, Date now) {
    const std::size_t depthLimit = componentCount(sessions) + maximumDepth;
    const Date oldest = now.advanced(-windowSeconds);
    const Date newest = now.advanced(futureTolerance);
    std::vector<fs::path> folders{sessions};
    StampTable stamps;
    std::size_t entries = 0;
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        const auto folderStatus = linkStatus(folder);
        if (!folderStatus || folderStatus->st_uid != platform::currentUserID() ||
            !S_ISDIR(folderStatus->st_mode) || componentCount(folder) > depthLimit) {
            throw Failure::unreadable(folder);
        }
        for (const std::string& name : folderNames(folder)) {
            const fs::path entry = folder / name;
            if (++entries > maximumEntries)
                throw Failure::unreadable(entry);
            const auto status = linkStatus(entry);
            if (!status || status->st_uid != platform::currentUserID() || S_ISLNK(status->st_mode))
                throw Failure::unreadable(entry);
            if (S_ISDIR(status->st_mode)) {
                folders.push_back(entry);
                continue;
            }
            if (!name.starts_with("rollout-"))
                continue;
            const Date modified = modificationDate(*status);
            if (modified <= oldest)
                continue;
            if (!S_ISREG(status->st_mode) || entry.extension() != ".jsonl" || modified > newest ||
                stamps.size() >= maximumRollouts) {
                throw Failure::unreadable(entry);
            }
            stamps.emplace(entry.string(), platform::FileStamp::of(*status));
        }
    }
    return stamps;
}

// The thread id at the end of a rollout's name, as written; fails when there is none.
std::string threadOf(const fs::path& rollout) {
    const std::string stem = rollout.stem().string();
    const std::string id = stem.size() >= threadIDLength ? stem.substr(stem.size() - threadIDLength) : stem;
    if (!Uuid::parse(id))
        throw Failure::unreadable(rollout);
    return id;
}

} // namespace

std::vector<CodexThreadState>
CodexSessionLogs::desktopReconnectStates(Date now, const std::function<void()>& beforeRecheck) const {
    const fs::path sessions = root_ / "sessions";
    const StampTable first = reconnectStamps(sessions, now);
    std::vector<CodexThreadState> states;
    std::unordered_set<Uuid> threads; // ids differing only in letter case are one thread
    for (const auto& [path, stamp] : first) {
        const fs::path rollout(path);
        const std::string thread = threadOf(rollout);
        if (!threads.insert(*Uuid::parse(thread)).second)
            throw Failure::unreadable(rollout);
        states.push_back(reconnectState(rollout, thread));
    }
    if (beforeRecheck)
        beforeRecheck();
    if (reconnectStamps(sessions, now) != first)
        throw Failure::unreadable(sessions);
    return states;
}

} // namespace corvane
