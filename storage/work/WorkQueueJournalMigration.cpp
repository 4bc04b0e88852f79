// The migration steps of the work queue journal: each replays the journal under its version's
// rules, keeps a byte copy of it and replaces it with one compacted record of the next version.
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/NumberText.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/JsonLines.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "storage/work/WorkQueueJournalDetail.hpp"

#include <limits>

namespace corvane {
namespace {

// A backup of another run's journal must never be taken for this one's.
std::string backupDiffers(std::int64_t from) {
    if (from == 1)
        return std::string(workqueue::firstBackupDiffers);
    return "Queue v" + text::decimal(from) + " backup differs; review required";
}

} // namespace

std::filesystem::path WorkQueueJournal::backupOf(std::int64_t from) const {
    std::filesystem::path backup = path_;
    backup += ".v" + text::decimal(from) + ".backup";
    return backup;
}

std::filesystem::path WorkQueueJournal::migrationBackup() const {
    return backupOf(1);
}

void WorkQueueJournal::migrateToVersion2() const {
    (void)migrateThrough(2);
}

void WorkQueueJournal::migrateToVersion3() const {
    (void)migrateThrough(3);
}

void WorkQueueJournal::migrateToVersion4() const {
    (void)migrateThrough(4);
}

void WorkQueueJournal::migrateToVersion5() const {
    (void)migrateThrough(5);
}

// Each step reads the journal for its first record and replays it; as nothing else writes the
// file, the steps share one read and one replay until a step rewrites it, with the same errors
// in the same order as separate reads would give.
std::optional<WorkQueueSnapshot> WorkQueueJournal::migrateThrough(std::int64_t version) const {
    std::optional<std::string> bytes = readBytes();
    std::optional<std::int64_t> firstVersion;
    std::optional<WorkQueueSnapshot> replayed;
    for (std::int64_t from = 1; from < version; ++from) {
        // An empty queue, value-initialised: zeroed before its members are set, so that GCC 12 sees
        // its optionals set, which it misses in a brace-initialised one (-Wmaybe-uninitialized).
        if (!bytes)
            return WorkQueueSnapshot();
        const auto lines = jsonlines::records(*bytes);
        if (lines.empty())
            return WorkQueueSnapshot();
        std::optional<Record> first;
        if (!firstVersion) {
            first = json::decodeText<Record>(lines.front());
            firstVersion = first->version;
        }
        // A journal at another version is still checked by every step.
        if (!replayed)
            replayed = replay(*bytes, std::move(first));
        if (*firstVersion != from)
            continue;
        migrateStep(from, *bytes, *replayed);
        bytes = readBytes();
        firstVersion.reset();
        replayed.reset();
    }
    return replayed;
}

void WorkQueueJournal::migrateStep(std::int64_t from, const std::string& bytes,
                                   const WorkQueueSnapshot& replayed) const {
    const std::filesystem::path backup = backupOf(from);
    // A backup already there is one an interrupted run published: the journal may go on only
    // when it holds exactly the bytes about to be replaced.
    const auto existing = readOwnedStoreFile(backup, {.owner = platform::realUserID(),
                                                      .maximumSize = std::numeric_limits<std::size_t>::max(),
                                                      .refusal = std::string(workqueue::invalidFile)});
    try {
        if (existing) {
            if (*existing != bytes)
                throw Refusal::invalid(backupDiffers(from));
        } else {
            // The name appears only once the whole copy is on disk.
            platform::publishNewOwnedFile(backup, bytes, {.mode = 0600});
        }
    } catch (const platform::FileError& error) {
        throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), backup);
    }

    const Record compacted{.version = from + 1,
                           .owner = owner_,
                           .codexHome = codexHome_,
                           .configuration = replayed.configuration,
                           .targets = replayed.targets,
                           .items = replayed.items,
                           .order = workqueue::itemIDs(replayed.items)};
    const std::string line = json::encodeText(compacted) + "\n";
    try {
        platform::writeOwnedFileAtomically(path_, line, {.mode = 0600, .owner = platform::realUserID()});
    } catch (const platform::FileError& error) {
        throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), path_);
    }
}

} // namespace corvane
