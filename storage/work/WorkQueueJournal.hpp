#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The durable record of the work queue: its configuration, enrolled targets, items and their
// order. A JSON-lines file of Records, each saying what changed; loading replays them oldest
// first. The record format has five versions; the migration steps bring an older journal to
// version 5 by rewriting it as one compacted record beside a byte-exact backup, and every save
// runs them first.
//
// Every record is checked before it is applied: its version (1 to 5, the same in every record),
// owner and Codex home; the ownership and form of every target and item it carries
// (WorkQueueRules); that it uses no field its version did not have yet; and that an `order`
// lists each item exactly once. Any doubt stops the whole load with a review text; nothing is
// skipped or repaired, and a journal that fails once fails every later load and save the same
// way until it is repaired outside the program.
//
// The file is read by the owned read (a regular file of the real user, never through a
// symbolic link, no size cap) and grows by the owned append of one line per save that changes
// something. Backups are published under their final name only once complete, and never
// replaced.
//
// Errors: Refusal (invalid) with the texts of the failures; the JSON reader's
// DecodingError for a line that is not a record; SystemFileError fileReadUnknown or
// fileWriteUnknown for the file system. The journal holds nothing between calls; every call
// blocks, and the work queue engine makes them one at a time.
class WorkQueueJournal {
public:
    static constexpr std::int64_t currentVersion = 5;

    // One line of the journal: what one save changed.
    struct Record {
        std::int64_t version = currentVersion;
        std::uint32_t owner = 0;
        std::string codexHome;
        std::optional<WorkQueueConfiguration> configuration{}; // when it changed
        std::optional<std::vector<WorkTarget>> targets{};      // the whole list, when it changed
        std::vector<WorkItem> items{};                         // items added or changed
        std::optional<std::vector<Uuid>> order{};              // every item id, when the order changed

        friend bool operator==(const Record&, const Record&) = default;
        BOOST_DESCRIBE_CLASS(Record, (), (version, owner, codexHome, configuration, targets, items, order),
                             (), ())
    };

    // Binds the journal; reads nothing.
    WorkQueueJournal(std::filesystem::path path, std::uint32_t owner, std::string codexHome);

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t owner() const { return owner_; }
    const std::string& codexHome() const { return codexHome_; }

    // The replayed queue: configuration, targets and items from the journal, every other field as
    // in a new snapshot. A new snapshot when no file exists.
    WorkQueueSnapshot load() const;

    // Migrates the journal to the current version, then appends one record with what differs
    // between the journal and `snapshot`: the configuration and the targets when they changed,
    // every new or changed item, and the order when the item ids' sequence changed. Nothing is
    // written when nothing changed and the file exists. The snapshot must hold every item of the
    // journal exactly once; one that drops or repeats an item is refused before anything is
    // written, as is one whose targets or items break the rules or two of whose targets share a
    // thread.
    void save(const WorkQueueSnapshot& snapshot) const;

    // The backup of the version-1 journal: the journal's path with ".v1.backup" added.
    std::filesystem::path migrationBackup() const;

    // Bring the journal up to the version named, one step at a time. A step replays the journal
    // under its version's rules, publishes a byte copy of it beside it (or finds an equal one
    // left by an interrupted run) and replaces it with one compacted record of the next version.
    // A journal already past a step is only checked by it. No file, or no record, is left alone.
    void migrateToVersion2() const;
    void migrateToVersion3() const;
    void migrateToVersion4() const;
    void migrateToVersion5() const;

private:
    std::optional<std::string> readBytes() const;
    // The bytes replayed; `first` is their first record when it was already decoded.
    WorkQueueSnapshot replay(std::string_view bytes, std::optional<Record> first) const;
    // Runs the steps up to `version` and returns the replayed journal when the last look at it
    // left it known.
    std::optional<WorkQueueSnapshot> migrateThrough(std::int64_t version) const;
    void migrateStep(std::int64_t from, const std::string& bytes, const WorkQueueSnapshot& replayed) const;
    std::filesystem::path backupOf(std::int64_t from) const;

    std::filesystem::path path_;
    std::uint32_t owner_;
    std::string codexHome_;
};

} // namespace corvane
