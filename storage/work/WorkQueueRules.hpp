#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/work/WorkItem.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The ownership and form every target and item of a work queue journal must have, for the
// journal's owner and Codex home. All comparisons of text are exact.
struct WorkQueueRules {
    std::uint32_t owner;
    std::string codexHome;

    // The target rule: a native session target carries the reference's account and product and
    // absolute paths; a Cursor target's identity is the journal owner's and keys the thread; a
    // scoped Codex target's identity is the scoped conversation in the target's Codex home; a
    // plain Codex conversation lives in the journal's Codex home.
    bool accepts(const WorkTarget& target) const;

    // The item rule: distinct execution surfaces; bounded dispatches to one or two distinct
    // desktop targets that pass the target rule, with a review history only after a confirmed
    // first run; a complete recovery source; and a thread that matches the item's product or
    // Cursor identity, or is no Cursor key at all.
    bool accepts(const WorkItem& item) const;
};

// Whether no two targets share a thread.
bool haveDistinctThreads(const std::vector<WorkTarget>& targets);

// Whether a target or item uses only fields that records of the version may hold: a Cursor
// identity from version 2; account contexts, products, routing, auto-management, source keys and
// run handoffs from 3; bounded dispatches, origin threads, recovery sources and execution
// surfaces from 4; review histories from 5.
bool usesOnlyFieldsOf(std::int64_t version, const WorkTarget& target);
bool usesOnlyFieldsOf(std::int64_t version, const WorkItem& item);

} // namespace corvane
