#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "storage/JsonLines.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

class AppPaths;

// The durable record of continued work: every planned, dispatched, confirmed or abandoned
// continuation action, every configuration, and the two markers of the one-time import of the
// older logs. An append-only JSON-lines file; nothing in it is ever rewritten. The last record of
// an action wins when the journal is folded.
//
// Every line is one Record, bound to the journal's owner and Codex home. A journal that cannot be
// read under these rules (a torn last line, a line that does not decode, a record of another
// version, owner or Codex home) fails every later read and append until it is repaired outside
// the program: the journal never skips or truncates a line itself.
//
// The file is read through its path (links followed; ownership is checked record by record), in
// bounded pieces, one record at a time; a record over maximumRecordBytes, far larger than any the
// program writes, is refused with a sentence of its own and never held in memory. It is appended
// to by the owned append: the whole journal is read back first (unless it is unchanged since this
// journal last read or wrote it: same file, size and modification time), then one compact line is
// written in a single write to a descriptor opened with O_APPEND and O_NOFOLLOW, and flushed.
// compact() rewrites it without the history nobody needs any more, by the atomic write.
//
// Errors: Refusal (invalid) with the incomplete-record, oversized-record, other-version (which
// names both versions and what the user can do) or other-owner text; the JSON
// reader's DecodingError for a line that is not a record; SystemFileError fileReadUnknown when the
// file cannot be read and fileWriteUnknown when it cannot be appended to (a symbolic link at the
// path, for one), whose sentence says what the system said of the file. Each of them names the
// journal's file (Error::file()). Every call blocks; the
// continuation engine makes them one at a time.
class ContinuationJournal {
public:
    static constexpr std::int64_t recordVersion = 3;
    // The longest record read: the largest the program writes (an action whose message and
    // delivery text are as long as a command may carry, 1 MiB each) several times over.
    static constexpr std::size_t maximumRecordBytes = 8 * 1024 * 1024;

    // One line of the journal. Exactly one of the optional keys is present in every record the
    // journal writes; `date` is the action's own date for an action record and the time of
    // writing for the others.
    struct Record {
        std::int64_t version = recordVersion;
        std::uint32_t owner = 0;
        std::string codexHome;
        std::optional<ContinuationAction> action{};
        std::optional<ContinuationConfiguration> configuration{};
        std::optional<bool> migrated{};
        std::optional<bool> legacySuppressionsImported{};
        Date date;

        friend bool operator==(const Record&, const Record&) = default;
        BOOST_DESCRIBE_CLASS(Record, (),
                             (version, owner, codexHome, action, configuration, migrated,
                              legacySuppressionsImported, date),
                             (), ())
    };

    // Binds a journal; touches no file. `clock` gives the date of configuration and marker
    // records and must outlive the journal.
    ContinuationJournal(std::filesystem::path path, std::uint32_t owner, std::string codexHome,
                        const Clock& clock);

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t owner() const { return owner_; }
    const std::string& codexHome() const { return codexHome_; }

    // What the engine starts from, read in one pass: the actions folded as actions() folds them,
    // the configuration recorded last and the import's markers.
    struct Contents {
        std::vector<ContinuationAction> actions;
        std::optional<ContinuationConfiguration> configuration;
        bool migrated = false;
        bool legacySuppressionsImported = false;
    };

    // Every record in file order, each checked; an empty list when no file exists.
    std::vector<Record> records() const;

    // The journal's contents; empty when no file exists. Holds one record at a time besides the
    // folded actions.
    Contents contents() const;

    // The actions folded by id (the last record of an id wins, whatever its date), newest date
    // first; actions with equal dates keep the order of their winning records in the file.
    std::vector<ContinuationAction> actions() const;

    // Appends a record of the action, dated with the action's own date.
    void append(const ContinuationAction& action) const;

    // Appends a record of the configuration, dated now.
    void configure(const ContinuationConfiguration& configuration) const;

    // Rewrites the journal, in one atomic step, without the records of the `dropped` actions and
    // without what folding would not use: an earlier record of an action that a later one
    // replaces, and a configuration record that a later one replaces, unless it stands among the
    // opening records (before the first action record). Every other record is kept byte for
    // byte and in its order, so the actions folded from the new journal are those of the old one
    // less the dropped ones, in the same order, and its configuration and markers are the same.
    // Fails as reading fails; a failed rewrite leaves the journal as it was.
    void compact(const std::unordered_set<Uuid>& dropped) const;

    // Removes what compactions cut off between writing the new journal and renaming it over the
    // old one left beside it: their temporary files, which would otherwise stay for good. Only
    // the journal's one writer may call it, before its first compaction.
    void removeInterruptedCompactions() const;

    // The one-time import of the older continuation logs of the support folder, and the first
    // configuration (`initial`) when the journal holds none. Runs in two stages, each remembered
    // by a marker record; a stage that stopped part-way is repeated whole on the next call, and
    // a journal holding both markers is only read, once. Returns the journal's contents after the
    // import, so that a start reads a journal already imported only once. A failure of an older
    // log names that log to the user, and that it was being imported (Error::shownRole()).
    Contents migrate(const AppPaths& paths, const ContinuationConfiguration& initial) const;

    // The import's second stage: every earlier armed schedule of a usage-limit stop that the
    // journal does not represent yet is recorded as already handled, never to be replayed.
    void importLegacySuppressions(const AppPaths& paths) const;

    // The failure identity the import gives a usage-limit stop at the date: "legacy:" and the
    // whole seconds since 1970, truncated toward zero ("legacy:-1" for 1.5 s before 1970).
    static std::string legacyFailure(Date date);

private:
    // The state of the file when this journal (or a copy of it) last read it whole or appended
    // to it; shared by copies.
    struct Seen {
        bool known = false;
        std::optional<jsonlines::FileStamp> stamp; // nothing: there was no file
    };

    // Reads every record in file order, each checked, handing each to `visit` with its line.
    void forEachRecord(const std::function<void(Record&&, std::string_view)>& visit) const;
    // Remembers the file's present state as one read whole or written by this journal.
    void rememberFile() const;
    Record newRecord(Date date) const;
    // Appends one record after reading the whole journal back; any failure of that read refuses
    // the append. The record is written as it is given.
    void appendRecord(const Record& record) const;

    std::filesystem::path path_;
    std::uint32_t owner_;
    std::string codexHome_;
    std::reference_wrapper<const Clock> clock_;
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

} // namespace corvane
