/*
 * Checks the numbers inside a worker command by finding which alternative the variant holds and
 * testing its value against the range declared for it. The first failure throws the usage text of
 * that command; an alternative without a branch here passes unchecked, so a new numeric command
 * needs its own.
 */
#include "app/headless/WorkerCommandBounds.hpp"

#include "app/headless/HeadlessUsage.hpp"
#include "domain/core/Refusal.hpp"

#include <string>
#include <variant>

namespace corvane {
namespace {

void require(bool inRange, std::string_view usage) {
    if (!inRange)
        throw Refusal::invalid(std::string(usage));
}

} // namespace

void WorkerCommandBounds::check(const WorkerCommand& command) {
    if (const auto* schedule = std::get_if<workerCommand::Schedule>(&command)) {
        require(scheduleMinutes.contains(schedule->minutes), HeadlessUsage::workerSchedule);
    } else if (const auto* history = std::get_if<workerCommand::WorkHistory>(&command)) {
        require(historyOffset.contains(history->offset), HeadlessUsage::workerWorkHistory);
    } else if (const auto* cursor = std::get_if<workerCommand::Cursor>(&command)) {
        // The Cursor alternative wraps a second variant, so its number is reached by a second
        // lookup.
        if (const auto* usage = std::get_if<cursorCommand::QualifyUsage>(&cursor->command))
            require(includedMonthlyLimitCents.contains(usage->includedMonthlyLimitCents),
                    HeadlessUsage::cursorQualifyUsage);
    }
}

} // namespace corvane
