/*
 * Reads a status by its variant's active case, both for its text and for whether it is a problem.
 */
#include "engine/approval/SourceStatus.hpp"

#include <type_traits>

namespace corvane {

std::string description(const SourceStatus& status) {
    return std::visit(
        []<class Case>(const Case& payload) -> std::string {
            if constexpr (std::is_same_v<Case, sourceStatus::Off>) {
                return "Off";
            } else if constexpr (std::is_same_v<Case, sourceStatus::Starting>) {
                return "Starting";
            } else {
                // Every remaining case must have a text member, or this branch does not compile.
                return payload.text;
            }
        },
        status);
}

bool isProblem(const SourceStatus& status) {
    // A case added to the variant counts as no problem until it is listed here.
    return std::holds_alternative<sourceStatus::NeedsPermission>(status) ||
           std::holds_alternative<sourceStatus::Degraded>(status);
}

} // namespace corvane
