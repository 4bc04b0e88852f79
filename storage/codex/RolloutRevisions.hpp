#pragma once

// Internal to storage/codex.

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <utility>

namespace corvane {

// A rollout's version as far as a reader can tell without reading it: its size and its
// modification time to the nanosecond. Codex only appends to a rollout, so a rollout whose
// revision is unchanged holds what was read.
struct RolloutRevision {
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    static RolloutRevision of(const struct stat& status) {
        return RolloutRevision{.size = static_cast<std::uint64_t>(status.st_size),
                               .modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec),
                               .modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
    }

    friend bool operator==(const RolloutRevision&, const RolloutRevision&) = default;
};

// What a reader made of each rollout it read, by the rollout's path, with the revision it read,
// kept from one pass over the session history to the next so that a pass reads only the rollouts
// that are new or changed. A pass keeps only the rollouts it met, so the table holds the recent
// history, not every rollout ever seen.
//
// Not thread-safe: its owner calls it from one thread or strand at a time.
template <class Value>
class RolloutRevisions {
public:
    struct Entry {
        RolloutRevision revision;
        Value value;
        std::uint64_t met = 0; // the last pass that met the rollout
    };

    // Starts a pass: the rollouts that it does not meet are dropped by dropUnmet().
    void startPass() { ++pass_; }

    // The entry of the rollout, whatever its revision; nullptr when there is none.
    const Entry* find(const std::string& path) const {
        const auto found = entries_.find(path);
        return found == entries_.end() ? nullptr : &found->second;
    }
    // The entry of the rollout when it was read at `revision`, marked as met by this pass; nullptr
    // when it was not (it must be read).
    Entry* current(const std::string& path, const RolloutRevision& revision) {
        const auto found = entries_.find(path);
        if (found == entries_.end() || found->second.revision != revision)
            return nullptr;
        found->second.met = pass_;
        return &found->second;
    }
    // Keeps what was read of the rollout at `revision`, met by this pass, in place of what was
    // kept before.
    Entry& record(const std::string& path, const RolloutRevision& revision, Value value) {
        return entries_
            .insert_or_assign(path, Entry{.revision = revision, .value = std::move(value), .met = pass_})
            .first->second;
    }
    // Drops every rollout this pass did not meet, each after `dropped(path, entry)` has seen it.
    template <class Dropped>
    void dropUnmet(Dropped&& dropped) {
        std::erase_if(entries_, [&](const auto& entry) {
            if (entry.second.met == pass_)
                return false;
            dropped(entry.first, entry.second);
            return true;
        });
    }
    void dropUnmet() {
        dropUnmet([](const std::string&, const Entry&) {});
    }
    void clear() { entries_.clear(); }

    std::size_t size() const { return entries_.size(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t pass_ = 0;
};

} // namespace corvane
