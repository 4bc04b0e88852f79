/*
 * Answers questions about schedules by reading the whole log afresh and scanning its events in
 * memory. The reader hands them over newest first, and armed and pending rely on that order: the
 * first event met for a conversation is its current state. The two hasHandled queries look at
 * events of any age, so a schedule closed since still counts.
 */
#include "storage/continuation/ScheduledContinuationLog.hpp"

#include "storage/continuation/LegacyLogFile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace corvane {
namespace {

// Each conversation's last event: the first one met in a newest-first list.
std::vector<ScheduledContinuationEvent>
lastEventPerThread(std::vector<ScheduledContinuationEvent> newestFirst) {
    std::unordered_set<std::string> seen;
    std::erase_if(newestFirst,
                  [&](const ScheduledContinuationEvent& event) { return !seen.insert(event.thread).second; });
    return newestFirst;
}

} // namespace

std::vector<ScheduledContinuationEvent> ScheduledContinuationLog::all() const {
    return legacylog::readStrictly<ScheduledContinuationEvent>(path_);
}

void ScheduledContinuationLog::append(const ScheduledContinuationEvent& event) const {
    legacylog::append(path_, event);
}

std::optional<ScheduledContinuationEvent>
ScheduledContinuationLog::armed(const ConversationRef& thread) const {
    const auto events = all();
    const auto last = std::ranges::find(events, thread.key(), &ScheduledContinuationEvent::thread);
    if (last == events.end() || !last->isArmed())
        return std::nullopt;
    return *last;
}

std::vector<ScheduledContinuationEvent> ScheduledContinuationLog::pending() const {
    auto events = lastEventPerThread(all());
    // Must follow the reduction to last events: filtering first would let an old armed event stand
    // for a conversation disarmed since.
    std::erase_if(events, [](const ScheduledContinuationEvent& event) { return !event.isArmed(); });
    const auto dueKey = [](const ScheduledContinuationEvent& event) {
        const auto due = event.dueAt(resetDelay);
        // Infinity sorts after every real date; the stable sort keeps events with equal keys
        // newest first.
        return due ? due->secondsSinceReferenceDate : std::numeric_limits<double>::infinity();
    };
    std::ranges::stable_sort(events, {}, dueKey);
    return events;
}

bool ScheduledContinuationLog::hasHandled(const ConversationRef& thread, Date resetsAt) const {
    return std::ranges::any_of(all(), [&](const ScheduledContinuationEvent& event) {
        return event.thread == thread.key() && event.resetsAt == resetsAt;
    });
}

bool ScheduledContinuationLog::hasHandledFailure(const ConversationRef& thread, Date failedAt) const {
    return std::ranges::any_of(all(), [&](const ScheduledContinuationEvent& event) {
        if (event.thread != thread.key() || event.isManualTimer())
            return false;
        // Unlike failureDate(), this ignores the date of a disarmed or fired event, which need not
        // be near the stop.
        const std::optional<Date> failure = event.failedAt    ? event.failedAt
                                            : event.isArmed() ? std::optional(event.date)
                                                              : std::nullopt;
        // Logged dates have whole seconds, so a stop at 10.7 s may read back as 10 s and still
        // matches.
        return failure && std::abs(failure->secondsSince(failedAt)) < 1;
    });
}

} // namespace corvane
