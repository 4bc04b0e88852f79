#include "storage/continuation/ContinuationJournal.hpp"

#include "domain/json/Codec.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/JsonLines.hpp"
#include "storage/SystemFileError.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace corvane {
namespace {

const std::string incompleteRecord =
    "The continuation journal has an incomplete record. Work is held for review.";
const std::string foreignRecord = "The continuation journal belongs to another user or Codex home.";

} // namespace

ContinuationJournal::ContinuationJournal(std::filesystem::path path, std::uint32_t owner,
                                         std::string codexHome, const Clock& clock)
    : path_(std::move(path))
    , owner_(owner)
    , codexHome_(std::move(codexHome))
    , clock_(clock) {}

std::vector<ContinuationJournal::Record> ContinuationJournal::records() const {
    return withFileContext(path_, [this] {
        const auto bytes = jsonlines::readThroughPath(path_);
        if (!bytes)
            return std::vector<Record>();
        if (jsonlines::endsWithIncompleteRecord(*bytes))
            throw ContinuationFailure::invalid(incompleteRecord);
        std::vector<Record> records;
        for (const std::string_view line : jsonlines::records(*bytes)) {
            Record record = json::decodeText<Record>(line);
            if (record.version != recordVersion || record.owner != owner_ || record.codexHome != codexHome_)
                throw ContinuationFailure::invalid(foreignRecord);
            records.push_back(std::move(record));
        }
        return records;
    });
}

std::vector<ContinuationAction> ContinuationJournal::actions() const {
    auto journal = records();
    // Where each action's winning record stands in the file.
    std::unordered_map<Uuid, std::size_t> lastRecord;
    for (std::size_t index = 0; index < journal.size(); ++index) {
        if (journal[index].action)
            lastRecord[journal[index].action->id] = index;
    }
    std::vector<ContinuationAction> folded;
    folded.reserve(lastRecord.size());
    for (std::size_t index = 0; index < journal.size(); ++index) {
        if (journal[index].action && lastRecord.at(journal[index].action->id) == index)
            folded.push_back(std::move(*journal[index].action));
    }
    std::ranges::stable_sort(folded, std::ranges::greater{}, &ContinuationAction::date);
    return folded;
}

ContinuationJournal::Record ContinuationJournal::newRecord(Date date) const {
    return Record{.version = recordVersion, .owner = owner_, .codexHome = codexHome_, .date = date};
}

void ContinuationJournal::append(const ContinuationAction& action) const {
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
    // A journal that cannot be read under its rules takes no further record.
    (void)records();
    const std::string line = json::encodeText(record);
    platform::createMissingDirectories(path_.parent_path());
    withFileContext(path_, [&] {
        try {
            platform::appendOwnedLine(path_, line);
        } catch (const platform::FileError&) {
            throw SystemFileError(FileErrorCode::fileWriteUnknown);
        }
    });
}

std::string ContinuationJournal::legacyFailure(Date date) {
    // Saturating, so that no date makes the conversion overflow.
    constexpr double lowest = static_cast<double>(std::numeric_limits<std::int64_t>::min());
    constexpr double highest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    const double seconds = std::trunc(date.unixSeconds());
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
