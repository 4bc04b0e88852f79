#pragma once

#include "domain/core/ClosedRange.hpp"
#include "domain/worker/WorkerCommand.hpp"

#include <cstdint>
#include <limits>

namespace corvane {

// The ranges of the numbers a worker command carries. The headless client checks them before it
// sends, and the control handler checks them again for whatever arrives on the socket, with the
// same usage texts, so that no other client can hand the worker a number it would misread (a
// negative history offset, or minutes whose seconds overflow).
struct WorkerCommandBounds {
    static constexpr ClosedRange<std::int64_t> scheduleMinutes{1, 1440};
    static constexpr ClosedRange<std::int64_t> historyOffset{0, std::numeric_limits<std::int64_t>::max()};
    static constexpr ClosedRange<std::int64_t> includedMonthlyLimitCents{
        1, std::numeric_limits<std::int64_t>::max()};

    // Throws Refusal (invalid) with the usage text of the command word that builds
    // the command when one of its numbers is out of range; commands without numbers pass.
    static void check(const WorkerCommand& command);
};

} // namespace corvane
