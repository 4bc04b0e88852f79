#pragma once

#include "domain/approval/ActivityEntry.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

namespace corvane {

class AppPaths;

// Every finished prompt, one ActivityEntry per line of JSON (dates as ISO 8601 text with whole
// seconds), oldest first. The log holds no state between calls: every operation reads or writes
// the file afresh. Lines that do not decode are skipped by readers and kept by clear(agent); so
// is a line longer than maximumEntryBytes, which is never held whole by load() or the rotation.
// The file is only touched as a regular file of the current user, never through a link.
class ActivityLog {
public:
    // The longest line read as an entry: far more than the largest entry a prompt makes (a
    // summary cut from a hook request of at most 1 MiB, escaped).
    static constexpr std::size_t maximumEntryBytes = 8 * 1024 * 1024;

    // The rotation's bound on the file's size, beside its bound on the number of entries: a
    // file of more than `maximum` bytes is rotated, keeping the newest entries that fit in `kept`.
    struct ByteBounds {
        std::size_t maximum = std::numeric_limits<std::size_t>::max();
        std::size_t kept = std::numeric_limits<std::size_t>::max();
    };

    // A log rotated by its number of entries alone.
    ActivityLog(std::filesystem::path path, std::size_t maximumEntries, std::size_t keptAfterRotation)
        : ActivityLog(std::move(path), maximumEntries, keptAfterRotation, ByteBounds{}) {}
    ActivityLog(std::filesystem::path path, std::size_t maximumEntries, std::size_t keptAfterRotation,
                ByteBounds bytes)
        : path_(std::move(path))
        , maximumEntries_(maximumEntries)
        , keptAfterRotation_(keptAfterRotation)
        , bytes_(bytes) {}

    // The application's log: "activity.jsonl" of the support folder, rotated above 10,000
    // entries down to the newest 5,000, or above 32 MiB down to the newest entries that fit in
    // 16 MiB. Entries of usual size (a few hundred bytes) meet the count long before the size;
    // the size keeps a log of large entries (long commands, whole files written) from growing
    // without end, and still keeps the few hundred entries the dashboard lists.
    static ActivityLog standard(const AppPaths& paths);

    const std::filesystem::path& path() const { return path_; }

    // Appends the entries in one write and one flush to disk at the end of the file, one line
    // each, on a line of their own when the file ends part-way through a line. Encoding happens
    // first, so a failure leaves the file untouched; an empty list creates nothing.
    void append(const std::vector<ActivityEntry>& entries) const;
    std::vector<ActivityEntry> all() const;
    // The newest `limit` entries, oldest first. Reads from the end of the file only as far back
    // as those entries go.
    std::vector<ActivityEntry> load(std::size_t limit) const;
    // Once there are more than maximumEntries entries or the file holds more than the byte
    // bound's maximum, replaces the log by its newest entries, at most keptAfterRotation of
    // them and at most the byte bound's `kept` bytes of lines, re-encoded and in order (so lines
    // that did not decode are gone). Reads from the end of the file, holding at most what it
    // keeps, and no further back than it needs to decide; a failed rewrite leaves the log as it
    // was.
    void rotateIfNeeded() const;
    void clear() const;
    // Removes one agent's entries and keeps every other line byte for byte.
    void clear(Agent agent) const;
    // Writes the entries (all, or one agent's) as one pretty-printed JSON array with sorted keys.
    void exportTo(const std::filesystem::path& destination, std::optional<Agent> agent) const;

private:
    std::optional<std::string> contents() const;
    void replace(std::string_view bytes) const;

    std::filesystem::path path_;
    std::size_t maximumEntries_;
    std::size_t keptAfterRotation_;
    ByteBounds bytes_;
};

} // namespace corvane
