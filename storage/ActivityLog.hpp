#pragma once

#include "domain/approval/ActivityEntry.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

class AppPaths;

// Every finished prompt, one ActivityEntry per line of JSON (dates as ISO 8601 text with whole
// seconds), oldest first. The log holds no state between calls: every operation reads or writes
// the file afresh. Lines that do not decode are skipped by readers and kept by clear(agent).
// The file is only touched as a regular file of the current user, never through a link.
class ActivityLog {
public:
    ActivityLog(std::filesystem::path path, std::size_t maximumEntries, std::size_t keptAfterRotation)
        : path_(std::move(path))
        , maximumEntries_(maximumEntries)
        , keptAfterRotation_(keptAfterRotation) {}

    // The application's log: "activity.jsonl" of the support folder, rotated above 10,000
    // entries down to the newest 5,000.
    static ActivityLog standard(const AppPaths& paths);

    const std::filesystem::path& path() const { return path_; }

    // Appends the entries in one write and one flush to disk at the end of the file, one line
    // each, on a line of their own when the file ends part-way through a line. Encoding happens
    // first, so a failure leaves the file untouched; an empty list creates nothing.
    void append(const std::vector<ActivityEntry>& entries) const;
    std::vector<ActivityEntry> all() const;
    // The newest `limit` entries, oldest first.
    std::vector<ActivityEntry> load(std::size_t limit) const;
    // Keeps only the newest keptAfterRotation entries once there are more than maximumEntries.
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
};

} // namespace corvane
