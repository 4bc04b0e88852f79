#include "platform/files/FolderWatch.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace corvane::platform {
namespace {

// What a reader of the folders' entries must hear of. Opening, reading and closing are left out:
// they change nothing, and the reader's own reads would otherwise wake it.
constexpr std::uint32_t watchedEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK;
// The watched folder itself is gone from its place, or the kernel dropped its watch.
constexpr std::uint32_t folderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
constexpr std::uint32_t entryAddedOrRemoved = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

} // namespace

FolderWatch::FolderWatch()
    : queue_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

void FolderWatch::watch(const std::vector<std::string>& folders) {
    const std::set<std::string> wanted(folders.begin(), folders.end());
    std::erase_if(watchOf_, [&](const auto& entry) {
        if (wanted.contains(entry.first))
            return false;
        // Its queued events, and the IN_IGNORED that removing it queues, name a watch no longer
        // known, and are passed over.
        ::inotify_rm_watch(queue_.get(), entry.second);
        folderOf_.erase(entry.second);
        return true;
    });
    unwatched_ = false;
    for (const std::string& folder : wanted) {
        if (watchOf_.contains(folder))
            continue;
        const int watch = queue_ ? ::inotify_add_watch(queue_.get(), folder.c_str(),
                                                       watchedEvents | IN_ONLYDIR | IN_DONT_FOLLOW)
                                 : -1;
        if (watch < 0 || folderOf_.contains(watch)) {
            // Not watchable, or the same folder as one watched under another path: its events
            // would be reported under that path only.
            unwatched_ = true;
            continue;
        }
        watchOf_.emplace(folder, watch);
        folderOf_.emplace(watch, folder);
        everything_ = true;
    }
}

FolderWatch::Changes FolderWatch::changes() {
    Changes found;
    if (queue_)
        drain(found);
    if (!queue_ || everything_ || unwatched_ || found.everything) {
        everything_ = false;
        return Changes{.everything = true, .paths = {}};
    }
    return found;
}

void FolderWatch::drain(Changes& changes) {
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t count = ::read(queue_.get(), buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            // EAGAIN: the queue is empty. Anything else leaves the queue's state unknown.
            if (errno != EAGAIN)
                changes.everything = true;
            return;
        }
        if (count == 0)
            return;
        for (std::size_t offset = 0; offset < static_cast<std::size_t>(count);) {
            inotify_event event{};
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            const char* name = buffer.data() + offset + sizeof event;
            offset += sizeof event + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                changes.everything = true;
                continue;
            }
            const auto folder = folderOf_.find(event.wd);
            if (folder == folderOf_.end())
                continue; // a watch removed since
            if (event.mask & folderGone) {
                // The path no longer leads to the folder watched: it is watched afresh (and
                // reported as new) when it is asked for again.
                changes.everything = true;
                if (!(event.mask & IN_IGNORED))
                    ::inotify_rm_watch(queue_.get(), event.wd);
                watchOf_.erase(folder->second);
                folderOf_.erase(folder);
                continue;
            }
            if ((event.mask & IN_ISDIR) && (event.mask & entryAddedOrRemoved)) {
                changes.everything = true;
                continue;
            }
            if (event.len == 0) {
                changes.paths.insert(folder->second);
            } else {
                changes.paths.insert(folder->second + "/" + std::string(name));
            }
        }
    }
}

} // namespace corvane::platform
