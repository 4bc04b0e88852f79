/*
 * Builds a reduced copy of the routing state: the derived parts are computed from the full state,
 * then the lists are cut and the task texts cleared in the copy. The state passed in is not
 * changed.
 */
#include "engine/routing/DisplaySnapshot.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace corvane {
namespace {

template <class Record>
std::vector<Record> newest(std::vector<Record> records, std::size_t limit) {
    // Drops from the front, so 35 records with a limit of 30 lose the first 5. A list at or under
    // the limit is returned whole.
    if (records.size() > limit)
        records.erase(records.begin(), records.end() - static_cast<std::ptrdiff_t>(limit));
    return records;
}

template <class Record>
std::vector<Record> newest(const std::optional<std::vector<Record>>& records, std::size_t limit) {
    return records ? newest(*records, limit) : std::vector<Record>{};
}

} // namespace

RoutingSnapshot displaySnapshot(const RoutingSnapshot& state, Date now,
                                const text::NameCollation& collation) {
    using Limits = DisplaySnapshotLimits;
    RoutingSnapshot display = state;
    display.accountSummaries = state.summaries(collation);
    // Evaluated from `state` rather than `display`, so the cuts below cannot change the result.
    display.evaluation = RoutingEvaluation::make(state, now);
    display.decisions = newest(std::move(display.decisions), Limits::decisions);
    display.handoffs = newest(std::move(display.handoffs), Limits::handoffs);
    display.events = newest(state.events, Limits::events);
    display.qualifications = newest(state.qualifications, Limits::qualifications);
    display.resetSamples = newest(state.resetSamples, Limits::resetSamples);
    display.managedChats = state.managedChats.value_or(std::vector<ManagedChatRecord>{});
    for (HandoffRecord& handoff : display.handoffs)
        handoff.checkpoint = WorkCheckpoint{};
    // The dereference relies on the assignment above, which gives the list a value even when the
    // state has none.
    for (ManagedChatRecord& chat : *display.managedChats)
        chat.goal.reset();
    return display;
}

} // namespace corvane
