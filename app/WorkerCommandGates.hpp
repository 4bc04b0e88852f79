#pragma once

#include "domain/worker/WorkerCommand.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The flags and counters that hold overlapping worker commands apart, and the gates every worker
// command passes before its procedure runs. Main thread only.
class WorkerCommandGates {
public:
    static constexpr std::string_view approvalCheckStarting =
        "An approval check is starting; retry this change after it starts";
    static constexpr std::string_view automationUnavailable =
        "Codex automation is unavailable; retry setup in the dashboard";

    // Throws the first refusal: the approval check starting (unless the command is admitted
    // meanwhile), the release scope, then the worker's unavailability, told by `journalFault` when
    // that is why. Gates that no worker keeps hold only the last two.
    void require(const WorkerCommand& command, bool admittedDuringApprovalCheck, bool available) const;

    // The runtime's pause wish, carried into every configuration the runtime sends.
    bool desiredPause = false;
    // Whether the continuation configuration may resume Cursor chats.
    bool desiredCursorRecovery = false;
    // Open policy changes that keep the native adapters paused.
    std::int64_t nativePolicyUpdates = 0;
    // A Codex desktop connection or chat preparation is in progress.
    bool desktopConnectionInFlight = false;
    // A Cursor approval check is starting.
    bool approvalTestStarting = false;
    // Why the last build of the worker's engines failed, when their journal failed it: the file,
    // the cause and what brings the worker back. Nothing while the engines run or failed for
    // another reason.
    std::optional<std::string> journalFault;
};

} // namespace corvane
