#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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
// The file is read through its path (links followed; ownership is checked record by record) and
// appended to by the owned append: the whole journal is read back first, then one compact line is
// written in a single write to a descriptor opened with O_APPEND and O_NOFOLLOW, and flushed.
//
// Errors: ContinuationFailure (invalid) with the incomplete-record or other-owner text; the JSON
// reader's DecodingError for a line that is not a record; SystemFileError fileReadUnknown when the
// file cannot be read and fileWriteUnknown when it cannot be appended to (a symbolic link at the
// path, for one). Each of them names the journal's file (Error::file()). Every call blocks; the
// continuation engine makes them one at a time.
class ContinuationJournal {
public:
    static constexpr std::int64_t recordVersion = 3;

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

    // Every record in file order, each checked; an empty list when no file exists.
    std::vector<Record> records() const;

    // The actions folded by id (the last record of an id wins, whatever its date), newest date
    // first; actions with equal dates keep the order of their winning records in the file.
    std::vector<ContinuationAction> actions() const;

    // Appends a record of the action, dated with the action's own date.
    void append(const ContinuationAction& action) const;

    // Appends a record of the configuration, dated now.
    void configure(const ContinuationConfiguration& configuration) const;

    // The one-time import of the older continuation logs of the support folder, and the first
    // configuration (`initial`) when the journal holds none. Runs in two stages, each remembered
    // by a marker record; a stage that stopped part-way is repeated whole on the next call, and
    // a journal holding both markers is only read.
    void migrate(const AppPaths& paths, const ContinuationConfiguration& initial) const;

    // The import's second stage: every earlier armed schedule of a usage-limit stop that the
    // journal does not represent yet is recorded as already handled, never to be replayed.
    void importLegacySuppressions(const AppPaths& paths) const;

    // The failure identity the import gives a usage-limit stop at the date: "legacy:" and the
    // whole seconds since 1970, truncated toward zero ("legacy:-1" for 1.5 s before 1970).
    static std::string legacyFailure(Date date);

private:
    Record newRecord(Date date) const;
    // Appends one record after reading the whole journal back; any failure of that read refuses
    // the append. The record is written as it is given.
    void appendRecord(const Record& record) const;

    std::filesystem::path path_;
    std::uint32_t owner_;
    std::string codexHome_;
    std::reference_wrapper<const Clock> clock_;
};

} // namespace corvane
