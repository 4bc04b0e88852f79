#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {

// Appends `record` and drops the oldest records beyond `limit`.
template <class Record>
void appendKeepingNewest(std::vector<Record>& records, Record record, std::size_t limit) {
    records.push_back(std::move(record));
    if (records.size() > limit)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(limit));
}

// The same for an optional list, where an absent list counts as empty.
template <class Record>
void appendKeepingNewest(std::optional<std::vector<Record>>& records, Record record, std::size_t limit) {
    if (!records)
        records.emplace();
    appendKeepingNewest(*records, std::move(record), limit);
}

} // namespace corvane
