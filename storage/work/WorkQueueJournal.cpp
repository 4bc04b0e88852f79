/*
 * Keeps the work queue as a log of JSON lines, each holding only what changed, and rebuilds the
 * queue by replaying them in order. load() checks each record against the queue's rules before the
 * Replay helper applies it. save() first migrates an older file, takes the current queue as its
 * base, refuses a snapshot that could not be replayed, and appends one line with the differences.
 * Since the line only makes sense on top of that base, nothing else may append between the read
 * and the write.
 */
#include "storage/work/WorkQueueJournal.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/JsonLines.hpp"
#include "storage/OwnedRead.hpp"
#include "storage/SystemFileError.hpp"
#include "storage/work/WorkQueueJournalDetail.hpp"
#include "storage/work/WorkQueueRules.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

namespace corvane {
namespace {

[[noreturn]] void refuse(std::string_view text) {
    throw Refusal::invalid(std::string(text));
}

// The queue being replayed, with each item's place by id.
class Replay {
public:
    // Configuration and targets replace the former value whole, while items are merged by id. The
    // order comes last because it may name items that the same record has just added.
    void apply(WorkQueueJournal::Record&& record) {
        if (record.configuration)
            snapshot_.configuration = std::move(*record.configuration);
        if (record.targets)
            snapshot_.targets = std::move(*record.targets);
        for (WorkItem& item : record.items) {
            // The offered place is the index the item would get at the end, and it is kept only
            // for a new id. With A and B stored, C gets place 2, while a changed B overwrites
            // index 1 and keeps its position.
            const auto [place, added] = places_.try_emplace(item.id, snapshot_.items.size());
            if (added)
                snapshot_.items.push_back(std::move(item));
            else
                snapshot_.items[place->second] = std::move(item);
        }
        if (record.order)
            reorder(*record.order);
    }

    WorkQueueSnapshot finish() && { return std::move(snapshot_); }

private:
    // The items in the sequence of `order`, which must name each item exactly once.
    void reorder(const std::vector<Uuid>& order) {
        // Equal length, known ids and no repeats together prove that the order is a permutation.
        // For A, B, C the order A, A, B has the right length but fails at the second A, before an
        // item already moved out could be moved again.
        if (order.size() != snapshot_.items.size())
            refuse(workqueue::incompleteOrder);
        std::vector<WorkItem> ordered;
        ordered.reserve(order.size());
        std::unordered_set<Uuid> named;
        for (const Uuid& id : order) {
            const auto place = places_.find(id);
            if (place == places_.end() || !named.insert(id).second)
                refuse(workqueue::incompleteOrder);
            ordered.push_back(std::move(snapshot_.items[place->second]));
        }
        snapshot_.items = std::move(ordered);
        // The places still hold the old indexes here, and a later record would overwrite the wrong
        // item. After the order C, A, B they become C 0, A 1, B 2.
        for (std::size_t index = 0; index < snapshot_.items.size(); ++index)
            places_[snapshot_.items[index].id] = index;
    }

    WorkQueueSnapshot snapshot_;
    std::unordered_map<Uuid, std::size_t> places_;
};

bool obeyRules(const WorkQueueRules& rules, const std::vector<WorkTarget>& targets,
               const std::vector<WorkItem>& items) {
    return std::ranges::all_of(targets, [&](const WorkTarget& target) { return rules.accepts(target); }) &&
           std::ranges::all_of(items, [&](const WorkItem& item) { return rules.accepts(item); });
}

bool fitVersion(std::int64_t version, const std::vector<WorkTarget>& targets,
                const std::vector<WorkItem>& items) {
    return std::ranges::all_of(targets,
                               [&](const WorkTarget& target) { return usesOnlyFieldsOf(version, target); }) &&
           std::ranges::all_of(items, [&](const WorkItem& item) { return usesOnlyFieldsOf(version, item); });
}

// Whether the new items hold each of the current items exactly once, new items beside them.
bool keepsEveryItemOnce(const std::vector<WorkItem>& current, const std::vector<WorkItem>& next) {
    std::unordered_set<Uuid> ids;
    for (const WorkItem& item : next) {
        // A repeated id would fill two positions with one item, which replay refuses, so it fails
        // here even if no current item is missing.
        if (!ids.insert(item.id).second)
            return false;
    }
    return std::ranges::all_of(current, [&](const WorkItem& item) { return ids.contains(item.id); });
}

} // namespace

WorkQueueJournal::WorkQueueJournal(std::filesystem::path path, std::uint32_t owner, std::string codexHome)
    : path_(std::move(path))
    , owner_(owner)
    , codexHome_(std::move(codexHome)) {}

std::optional<std::string> WorkQueueJournal::readBytes() const {
    // The file must belong to the real user running the process, while owner_ is compared with the
    // owner inside each record. No practical size limit applies, as the log grows with each
    // change.
    return readOwnedStoreFile(path_, {.owner = platform::realUserID(),
                                      .maximumSize = std::numeric_limits<std::size_t>::max(),
                                      .refusal = std::string(workqueue::invalidFile)});
}

WorkQueueSnapshot WorkQueueJournal::load() const {
    const auto bytes = readBytes();
    if (!bytes)
        return WorkQueueSnapshot{};
    return replay(*bytes, std::nullopt);
}

// A given `first` stands in for the first line, which is then not decoded from its text; the lines
// after it are decoded as usual.
WorkQueueSnapshot WorkQueueJournal::replay(std::string_view bytes, std::optional<Record> first) const {
    if (jsonlines::endsWithIncompleteRecord(bytes))
        refuse(workqueue::incompleteRecord);
    const WorkQueueRules rules{owner_, codexHome_};
    Replay replay;
    std::optional<std::int64_t> version;
    for (const std::string_view line : jsonlines::records(bytes)) {
        Record record = first ? std::move(*first) : json::decodeText<Record>(line);
        first.reset();
        // The first record may have any version from 1 to the current one and fixes it for the
        // whole file: a version 1 line followed by a version 2 line is refused.
        const bool sameVersion =
            version ? record.version == *version : record.version >= 1 && record.version <= currentVersion;
        if (!sameVersion || record.owner != owner_ || record.codexHome != codexHome_)
            refuse(workqueue::foreignRecord);
        version = record.version;
        // Gives the reference below something to bind to, so a record without targets is checked
        // as an empty list and no targets are copied. The reference points into the record, so the
        // checks must finish before the record is moved into the replay.
        const std::vector<WorkTarget> noTargets;
        const auto& targets = record.targets ? *record.targets : noTargets;
        if (!obeyRules(rules, targets, record.items) || !fitVersion(*version, targets, record.items))
            refuse(workqueue::foreignRecord);
        replay.apply(std::move(record));
    }
    return std::move(replay).finish();
}

void WorkQueueJournal::save(const WorkQueueSnapshot& snapshot) const {
    // Runs before anything is compared, since the line appended below has the current version and
    // replay refuses a file of mixed versions. A snapshot handed back by the migration saves a
    // second read.
    const auto known = migrateThrough(currentVersion);
    const WorkQueueSnapshot current = known ? *known : load();

    if (!obeyRules(WorkQueueRules{owner_, codexHome_}, snapshot.targets, snapshot.items) ||
        !haveDistinctThreads(snapshot.targets))
        refuse(workqueue::targetOwnership);
    // A record whose order drops or repeats an item could never be replayed again.
    if (!keepsEveryItemOnce(current.items, snapshot.items))
        refuse(workqueue::incompleteOrder);

    Record record{.version = currentVersion, .owner = owner_, .codexHome = codexHome_};
    if (snapshot.configuration != current.configuration)
        record.configuration = snapshot.configuration;
    if (snapshot.targets != current.targets)
        record.targets = snapshot.targets;
    // Points into `current`, which stays unchanged until the end of the call, so the stored items
    // are compared without copying them.
    std::unordered_map<Uuid, const WorkItem*> stored;
    for (const WorkItem& item : current.items)
        stored.emplace(item.id, &item);
    for (const WorkItem& item : snapshot.items) {
        const auto found = stored.find(item.id);
        if (found == stored.end() || !(*found->second == item))
            record.items.push_back(item);
    }
    // A new item changes the id sequence too: going from A, B to A, B, C writes C as an item and
    // the full order A, B, C. A changed item in its old position writes no order.
    if (auto ids = workqueue::itemIDs(snapshot.items); ids != workqueue::itemIDs(current.items))
        record.order = std::move(ids);

    std::error_code error;
    const bool unchanged = !record.configuration && !record.targets && !record.order && record.items.empty();
    // An unchanged queue adds no line, but when the file is absent a record without changes is
    // still written, so the journal exists after the first save. If the existence test itself
    // fails it counts as absent, and the append goes ahead.
    if (unchanged && std::filesystem::exists(path_, error))
        return;
    const std::string line = json::encodeText(record);
    platform::createMissingDirectories(path_.parent_path());
    try {
        // A failed append is reported as a write of unknown outcome, so the caller should load
        // again before relying on either state.
        platform::appendOwnedLine(path_, line, {.owner = platform::realUserID()});
    } catch (const platform::FileError& failure) {
        throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, failure.what(), path_);
    }
}

} // namespace corvane
