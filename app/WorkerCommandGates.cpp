/*
 * Checks the gates in a fixed order and stops at the first refusal, so a command outside the
 * release scope is refused for that reason even while the worker is unavailable.
 */
#include "app/WorkerCommandGates.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/worker/V1ReleaseScope.hpp"

#include <string>

namespace corvane {

void WorkerCommandGates::require(const WorkerCommand& command, bool admittedDuringApprovalCheck,
                                 bool available) const {
    if (approvalTestStarting && !admittedDuringApprovalCheck)
        throw Refusal::unavailable(std::string(approvalCheckStarting));
    V1ReleaseScope::require(command);
    if (!available)
        throw Refusal::unavailable(journalFault.value_or(std::string(automationUnavailable)));
}

} // namespace corvane
