#pragma once

// Internal to storage/codex.

#include "domain/core/Date.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileStamp.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

// The entries named as rollouts below a Codex home's session folder, walked as walkFolder walks
// them (depth first, each folder before its contents, hidden entries included, links to folders
// not followed), with each folder's listing kept from one walk to the next. A folder below the
// root that cannot be opened or listed is passed over.
//
// Codex adds a rollout to its day's folder and then appends to it. Adding, removing or renaming
// an entry changes the folder's modification time; appending to a file does not. So a walk lists
// a folder again only when the folder (device, inode, size, modification time) changed, and leaves
// each rollout's own stamp to the visitor, which looks at it relative to the open folder.
//
// A file system takes its times from a clock that ticks coarsely (whole seconds on some), so an
// entry added in the tick that a listing saw could leave the folder's time as it was: a listing is
// kept for the next walk only when the folder's time was at least `settling` seconds before the
// walk's `now`.
//
// Not thread-safe: its owner calls it from one thread or strand at a time.
class RolloutFolders {
public:
    // An entry named as a rollout, as the walk meets it. Valid during the visit.
    struct Rollout {
        const platform::FileDescriptor& folder; // the open folder that holds it
        const std::string& name;
        const std::string& path; // the root's path joined with the names below it
        bool link = false;       // whether the entry is a symbolic link
    };
    using Visit = std::function<void(const Rollout&)>;

    static constexpr double settling = 2;

    explicit RolloutFolders(std::filesystem::path root)
        : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // Visits every rollout below the root. False, with nothing visited, when the root itself
    // cannot be enumerated (it does not exist, is not a folder or may not be read).
    bool walk(Date now, const Visit& visit);
    // Forgets every listing: the next walk lists every folder.
    void forget() { listings_.clear(); }
    // The paths of the folders that the last walk listed.
    std::vector<std::string> folders() const;

private:
    struct Entry {
        std::string name;
        std::string path;
        bool folder = false;
        bool rollout = false;
        bool link = false;
    };
    struct Listing {
        platform::FileStamp stamp;
        std::vector<Entry> entries;
        bool kept = false;        // whether the next walk may use it while the stamp is unchanged
        std::uint64_t walked = 0; // the last walk that met the folder
    };

    // The folder's listing, kept or read now; nothing when it cannot be read.
    const Listing* listingOf(const platform::FileDescriptor& folder, const std::string& path, Date now);
    void visitFolder(const platform::FileDescriptor& folder, const Listing& listing, Date now,
                     const Visit& visit);

    std::filesystem::path root_;
    std::unordered_map<std::string, Listing> listings_; // by the folder's path
    std::uint64_t walks_ = 0;
};

} // namespace corvane
