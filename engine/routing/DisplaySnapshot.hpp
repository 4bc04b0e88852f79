#pragma once

#include "domain/core/Date.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/text/collation/NameCollation.hpp"

#include <cstddef>

namespace corvane {

// How many of the newest records a display snapshot keeps of each list; managed chats are kept
// whole.
struct DisplaySnapshotLimits {
    static constexpr std::size_t decisions = 30;
    static constexpr std::size_t handoffs = 30;
    static constexpr std::size_t events = 100;
    static constexpr std::size_t qualifications = 20;
    static constexpr std::size_t resetSamples = 30;
};

// The copy of the routing state handed to displays and to other engines' reads: the account
// summaries under `collation`, the evaluation of the whole state at `now`, each record list cut
// to its newest entries in stored order with the optional lists always present, and the texts
// that may hold a task's content (the handoffs' checkpoint texts and changed artifacts, the
// managed chats' goals) left out.
RoutingSnapshot displaySnapshot(const RoutingSnapshot& state, Date now, const text::NameCollation& collation);

} // namespace corvane
