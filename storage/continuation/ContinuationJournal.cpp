/*
 * Keeps continuation actions and settings as a file of JSON lines, where a change is a further
 * record and the last record of an action or of the settings wins. Readers go through
 * forEachRecord, which refuses the whole journal at the first record it cannot accept, and
 * contents() folds what it visits into the current state. The file's stamp in `seen_` links
 * reading to writing: an append compares it with the file and reads the journal again when they
 * differ. compact() rewrites the file without superseded records, in the same order and with the
 * kept lines unchanged.
 */
#include "storage/continuation/ContinuationJournal.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/NumberText.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/JsonLines.hpp"
#include "storage/SystemFileError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <utility>

namespace corvane {
namespace {

const std::string incompleteRecord =
    "The continuation journal has an incomplete record. Work is held for review.";
const std::string foreignRecord = "The continuation journal belongs to another user or Codex home.";
const std::string oversizedRecord =
    "The continuation journal has a record larger than 8 MiB. Work is held for review.";

// A record of a version this release does not read, from a release before it or, after a
// downgrade, one after it: the release that wrote it still reads it, and a new journal in its
// place begins without what it holds.
std::string otherVersionRecord(std::int64_t version) {
    return "The continuation journal holds a record of version " + text::decimal(version) +
           "; this Corvane reads version " + text::decimal(ContinuationJournal::recordVersion) +
           ". Use the Corvane that wrote it, or move the file aside, then quit and start Corvane to begin a "
           "new journal, without the old one's scheduled messages, their history and its settings for "
           "resuming after usage limits.";
}

// The version a record gives, read before the rest of it, which another version may shape
// otherwise: nothing where it gives none as a whole number.
std::optional<std::int64_t> versionOf(const json::Json& record) {
    // Nothing is no refusal: forEachRecord compares only a version that was found, and leaves such
    // a record to the decoder.
    if (!record.is_object())
        return std::nullopt;
    const auto version = record.find("version");
    if (version == record.end() || !version->is_number_integer())
        return std::nullopt;
    return version->get<std::int64_t>();
}

bool isSymbolicLink(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::is_symlink(path, ignored);
}

} // namespace

ContinuationJournal::ContinuationJournal(std::filesystem::path path, std::uint32_t owner,
                                         std::string codexHome, const Clock& clock)
    : path_(std::move(path))
    , owner_(owner)
    , codexHome_(std::move(codexHome))
    , clock_(clock) {}

// Visits in file order, each record as soon as it has passed its own checks. A later record, or an
// incomplete ending, can still throw, so a caller must not use what it gathered until this
// returns.
void ContinuationJournal::forEachRecord(const std::function<void(Record&&, std::string_view)>& visit) const {
    withFileContext(path_, [&] {
        std::optional<jsonlines::RecordScan> scan;
        try {
            scan = jsonlines::forEachRecordThroughPath(path_, maximumRecordBytes, [&](std::string_view line) {
                const json::Json document = json::parse(line);
                if (const auto version = versionOf(document); version && *version != recordVersion)
                    throw Refusal::invalid(otherVersionRecord(*version));
                Record record = json::decode<Record>(document);
                if (record.owner != owner_ || record.codexHome != codexHome_)
                    throw Refusal::invalid(foreignRecord);
                visit(std::move(record), line);
            });
        } catch (const jsonlines::OversizedRecord&) {
            throw Refusal::invalid(oversizedRecord);
        } catch (const std::exception&) {
            // What a link leads to is read, but it is no journal of this program's: the failure
            // is the link, which must become the file itself.
            if (isSymbolicLink(path_))
                throw SystemFileError::symbolicLink(FileErrorCode::fileReadUnknown, path_);
            throw;
        }
        if (scan && scan->incomplete)
            throw Refusal::invalid(incompleteRecord);
        // Reached only when the read passed, so a refused journal does not become known here. A
        // scan that gives nothing is remembered as known without a stamp, which differs from not
        // known: a later empty stamp then counts as unchanged.
        seen_->known = true;
        seen_->stamp = scan ? std::optional(scan->stamp) : std::nullopt;
    });
}

void ContinuationJournal::rememberFile() const {
    seen_->stamp = withFileContext(path_, [this] { return jsonlines::stampThroughPath(path_); });
    seen_->known = true;
}

std::vector<ContinuationJournal::Record> ContinuationJournal::records() const {
    std::vector<Record> records;
    forEachRecord([&](Record&& record, std::string_view) { records.push_back(std::move(record)); });
    return records;
}

ContinuationJournal::Contents ContinuationJournal::contents() const {
    Contents contents;
    // Each action's last record and where it stands in the file.
    std::unordered_map<Uuid, std::pair<std::size_t, ContinuationAction>> latest;
    std::size_t index = 0;
    forEachRecord([&](Record&& record, std::string_view) {
        if (record.action) {
            const Uuid id = record.action->id;
            // Both halves are replaced, so an action stands where its last record does. For
            // records of A, B, A at 0, 1, 2 the map ends with B at 1 and A at 2.
            latest.insert_or_assign(id, std::pair(index, std::move(*record.action)));
        }
        if (record.configuration)
            contents.configuration = std::move(record.configuration);
        contents.migrated = contents.migrated || record.migrated == true;
        contents.legacySuppressionsImported =
            contents.legacySuppressionsImported || record.legacySuppressionsImported == true;
        ++index;
    });
    std::vector<std::pair<std::size_t, ContinuationAction>> folded;
    folded.reserve(latest.size());
    for (auto& entry : latest)
        folded.push_back(std::move(entry.second));
    // The map has no useful order, so the file's order is restored first; the stable sort below
    // then puts newer dates first and leaves equal dates in file order. With equal dates, B at 1
    // comes before A at 2.
    std::ranges::sort(folded, std::ranges::less{}, &std::pair<std::size_t, ContinuationAction>::first);
    contents.actions.reserve(folded.size());
    for (auto& entry : folded)
        contents.actions.push_back(std::move(entry.second));
    std::ranges::stable_sort(contents.actions, std::ranges::greater{}, &ContinuationAction::date);
    return contents;
}

std::vector<ContinuationAction> ContinuationJournal::actions() const {
    return contents().actions;
}

void ContinuationJournal::removeInterruptedCompactions() const {
    platform::removeInterruptedAtomicWrites(path_);
}

// Removes records that folding no longer needs, and all records of the actions in `dropped`.
// Positions tie the two passes together: the first notes each record's role by index, the second
// copies the raw lines by the same indexes, so nothing is encoded anew.
void ContinuationJournal::compact(const std::unordered_set<Uuid>& dropped) const {
    // First pass: what each record is, and which records folding uses.
    std::vector<std::optional<Uuid>> actionOf;
    std::unordered_map<Uuid, std::size_t> lastOfAction;
    std::optional<std::size_t> firstAction;
    std::optional<std::size_t> lastConfiguration;
    std::vector<bool> isConfiguration;
    forEachRecord([&](Record&& record, std::string_view) {
        const std::size_t index = actionOf.size();
        actionOf.push_back(record.action ? std::optional(record.action->id) : std::nullopt);
        isConfiguration.push_back(record.configuration.has_value());
        if (record.action) {
            lastOfAction.insert_or_assign(record.action->id, index);
            if (!firstAction)
                firstAction = index;
        }
        if (record.configuration)
            lastConfiguration = index;
    });
    const std::optional<jsonlines::FileStamp> read = seen_->stamp;
    // Records with neither an action nor settings stay. Take settings, action X, settings, X,
    // settings at 0 to 4: the first action is at 1 and the last settings at 4, so 0 stays because
    // it precedes 1, 1 goes because X's last record is 3, 2 goes, and 3 and 4 stay. With X in
    // `dropped`, 3 goes too.
    std::vector<bool> keep(actionOf.size(), true);
    for (std::size_t index = 0; index < keep.size(); ++index) {
        if (const std::optional<Uuid>& id = actionOf[index])
            keep[index] = lastOfAction.at(*id) == index && !dropped.contains(*id);
        else if (isConfiguration[index])
            keep[index] = index == lastConfiguration || !firstAction || index < *firstAction;
    }
    // A journal without records also ends here, since all_of holds for no elements, and no file is
    // written.
    if (std::ranges::all_of(keep, std::identity{}))
        return;
    // Second pass: the kept lines as they stand.
    withFileContext(path_, [&] {
        std::string kept;
        std::size_t index = 0;
        const std::optional<jsonlines::RecordScan> scan =
            jsonlines::forEachRecordThroughPath(path_, maximumRecordBytes, [&](std::string_view line) {
                if (index < keep.size() && keep[index])
                    kept.append(line).push_back('\n');
                ++index;
            });
        // The journal changed between the passes: nothing is rewritten.
        if (!scan || scan->incomplete || scan->stamp != read || index != keep.size())
            return;
        try {
            platform::writeOwnedFileAtomically(path_, kept);
        } catch (const platform::FileError& error) {
            throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), path_);
        }
    });
    rememberFile();
}

// Bears the version, owner and home that forEachRecord demands, so the journal can read back what
// it writes. The caller adds the part that the record is for.
ContinuationJournal::Record ContinuationJournal::newRecord(Date date) const {
    return Record{.version = recordVersion, .owner = owner_, .codexHome = codexHome_, .date = date};
}

void ContinuationJournal::append(const ContinuationAction& action) const {
    // The record takes the action's own date, not the time of writing, so dates in the file need
    // not rise; folding goes by position.
    Record record = newRecord(action.date);
    record.action = action;
    appendRecord(record);
}

void ContinuationJournal::configure(const ContinuationConfiguration& configuration) const {
    Record record = newRecord(clock_.get().now());
    record.configuration = configuration;
    appendRecord(record);
}

void ContinuationJournal::appendRecord(const Record& record) const {
    // A journal that cannot be read under its rules takes no further record. One this journal
    // read whole or wrote last, and that has not changed since, is known to be readable.
    const bool unchanged = seen_->known && withFileContext(path_, [this] {
                                               return jsonlines::stampThroughPath(path_);
                                           }) == seen_->stamp;
    if (!unchanged)
        forEachRecord([](Record&&, std::string_view) {});
    // Encoded before the folder is made, so a record that cannot be encoded leaves nothing behind.
    const std::string line = json::encodeText(record);
    platform::createMissingDirectories(path_.parent_path());
    withFileContext(path_, [&] {
        try {
            platform::appendOwnedLine(path_, line);
        } catch (const platform::FileError& error) {
            // A partial line was cut back, but whatever is there is read again before the next.
            seen_->known = false;
            if (error.reason() == platform::FileError::Reason::symbolicLink)
                throw SystemFileError::symbolicLink(FileErrorCode::fileWriteUnknown, path_);
            throw SystemFileError::withCause(FileErrorCode::fileWriteUnknown, error.what(), path_);
        }
    });
    // The append changed the file, so without a new stamp the next append would read the whole
    // journal again.
    rememberFile();
}

// Builds the text from the date's whole seconds, cut toward zero: 1700000000.9 gives
// "legacy:1700000000" and -1.5 gives "legacy:-1".
std::string ContinuationJournal::legacyFailure(Date date) {
    // Saturating, so that no date makes the conversion overflow.
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    // The largest 64-bit integer has no exact double and rounds up to 2^63, which no longer fits
    // the integer; the test below therefore uses >=, so that 2^63 itself saturates.
    constexpr double highest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    const double seconds = std::trunc(date.unixSeconds());
    // Stays 0 for a date that is not a number, which fails both comparisons.
    std::int64_t whole = 0;
    if (seconds >= highest)
        whole = std::numeric_limits<std::int64_t>::max();
    else if (seconds <= lowest)
        whole = std::numeric_limits<std::int64_t>::min();
    else if (!std::isnan(seconds))
        whole = static_cast<std::int64_t>(seconds);
    return "legacy:" + text::decimal(whole);
}

} // namespace corvane
