#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <filesystem>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane::platform {

// Tells a reader that scans a set of folders again and again what changed in them since its last
// scan, so that a scan of folders where nothing changed costs nothing but the question.
//
// Built on inotify with a nonblocking queue that is read only when changes() asks: no thread, no
// timer. What it cannot vouch for it reports as "everything may have changed": the first call,
// a folder that could not be watched, a folder added to or removed from a watched folder (the
// set of folders to watch changed), a watched folder that was removed, moved or unmounted, and a
// queue that overflowed. Otherwise it reports each entry of a watched folder that was created,
// removed, renamed, written or given other attributes, and a watched folder whose own attributes
// changed.
//
// Files are watched through their folders: a change made through a symbolic link that leads
// into an unwatched folder, or through another hard link, is not seen.
//
// Not thread-safe: its owner calls it from one thread or strand at a time.
class FolderWatch {
public:
    struct Changes {
        // Whether anything at all may have changed; `paths` is empty then.
        bool everything = false;
        // The changed entries ("<folder>/<name>") and watched folders, each once, in path order.
        std::set<std::string> paths;

        bool none() const { return !everything && paths.empty(); }
    };

    // Starts watching nothing. Should the system refuse a watch queue, every call of changes()
    // says everything.
    FolderWatch();

    // Watches exactly these folders from now on (a folder's link is not followed). A folder that
    // was not watched before, or cannot be watched, makes the next changes() say everything, since
    // what happened in it before it was watched is not known.
    void watch(const std::vector<std::string>& folders);
    // What changed in the watched folders since the last call (since the watch began, for the
    // first call, which always says everything).
    Changes changes();

private:
    // Reads every queued event into `changes`.
    void drain(Changes& changes);

    FileDescriptor queue_;
    std::unordered_map<int, std::string> folderOf_; // watch descriptor to folder
    std::unordered_map<std::string, int> watchOf_;  // folder to watch descriptor
    bool everything_ = true; // whether the next call must say everything whatever the queue holds
    bool unwatched_ = false; // whether a folder asked for could not be watched
};

} // namespace corvane::platform
