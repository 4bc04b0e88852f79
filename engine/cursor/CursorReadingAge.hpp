#pragma once

#include "domain/core/Date.hpp"

#include <optional>

namespace corvane {

// The ages at which the Cursor backend still relies on a reading. The rules differ at their
// ends, so each names its own bounds: whether a reading stamped ahead of the clock counts, and
// whether the oldest age is included.
struct CursorReadingAge {
    std::optional<double> youngest; // the smallest age accepted; none: any time ahead of the clock
    double oldest = 0;              // the largest age accepted
    bool oldestIncluded = true;

    constexpr bool accepts(Date readAt, Date now) const {
        const double age = now.secondsSince(readAt);
        if (youngest && age < *youngest)
            return false;
        return oldestIncluded ? age <= oldest : age < oldest;
    }

    // The account behind a hook request: read at most 60 s ago; a reading time in the future
    // counts as fresh.
    static constexpr CursorReadingAge hookAccount() { return {std::nullopt, 60}; }
    // The account a refresh reuses instead of reading it again: at most 30 s old.
    static constexpr CursorReadingAge reusedAccount() { return {std::nullopt, 30}; }
    // The account behind chat discovery: at most 60 s old.
    static constexpr CursorReadingAge discoveryAccount() { return {std::nullopt, 60}; }
    // The account behind the evidence that a chat stopped: read between 0 and 60 s ago, both
    // included; a reading time in the future does not count.
    static constexpr CursorReadingAge stopEvidenceAccount() { return {0, 60}; }
};

} // namespace corvane
