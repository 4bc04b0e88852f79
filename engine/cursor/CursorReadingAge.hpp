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
    // The account a caller that needs it fresh does not read again: at most 20 s old.
    static constexpr CursorReadingAge freshAccount() { return {std::nullopt, 20}; }
    // The account offered to account routing, and the one a qualification lease needs: read
    // between 0 and 60 s ago, both included.
    static constexpr CursorReadingAge routingAccount() { return {0, 60}; }
    // The account a bind accepts: at most 60 s old.
    static constexpr CursorReadingAge bindingAccount() { return {std::nullopt, 60}; }
    // The selected desktop chat's verification: between -1 and 60 s old, both included.
    static constexpr CursorReadingAge desktopVerification() { return {-1, 60}; }
    // An allowance reading admitted for a send: between -1 and 60 s old, both included.
    static constexpr CursorReadingAge admission() { return {-1, 60}; }
    // A qualification lease: its first 60 s, the 60th excluded.
    static constexpr CursorReadingAge qualificationLease() { return {0, 60, false}; }
};

} // namespace corvane
