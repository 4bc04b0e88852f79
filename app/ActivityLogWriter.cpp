/*
 * Entries wait in one queue, and an id is reported as settled only after the log call it depends
 * on has returned, so an exception leaves the queue ready for the next call.
 */
#include "app/ActivityLogWriter.hpp"

#include <algorithm>
#include <utility>

namespace corvane {

void ActivityLogWriter::append(std::vector<ActivityEntry> entries) {
    for (ActivityEntry& entry : entries)
        unsaved_.push_back(std::move(entry));
    // Trimming comes before the write: with 990 waiting and 20 new, the 10 oldest go.
    while (unsaved_.size() > unsavedLimit) {
        outcome_.dropped.push_back(unsaved_.front().id);
        unsaved_.pop_front();
    }
    flush();
}

void ActivityLogWriter::flush() {
    if (unsaved_.empty())
        return;
    // The append writes the whole block or, cutting back what it wrote part-way, nothing.
    log_.append(std::vector<ActivityEntry>(unsaved_.begin(), unsaved_.end()));
    for (const ActivityEntry& entry : unsaved_)
        outcome_.settled.push_back(entry.id);
    unsaved_.clear();
}

void ActivityLogWriter::clear(Agent agent) {
    log_.clear(agent);
    // The predicate runs exactly once per entry, so recording ids inside it cannot report one
    // twice.
    const auto removed = std::ranges::remove_if(unsaved_, [&](const ActivityEntry& entry) {
        if (entry.agent != agent)
            return false;
        outcome_.settled.push_back(entry.id);
        return true;
    });
    unsaved_.erase(removed.begin(), removed.end());
    flush();
}

ActivityLogWriter::Outcome ActivityLogWriter::takeOutcome() {
    return std::exchange(outcome_, {});
}

} // namespace corvane
