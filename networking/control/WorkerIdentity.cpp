/*
 * Composes the code requirement as text by joining the identifier and the team to fixed clauses,
 * and refuses before composing anything when there is no team to name.
 */
#include "networking/control/WorkerIdentity.hpp"

#include "domain/core/Refusal.hpp"

namespace corvane::WorkerIdentity {

std::string requirement(std::string_view identifier, const std::optional<std::string>& teamIdentifier) {
    if (!teamIdentifier)
        throw Refusal::unavailable("Control commands require a Developer ID-signed app");
    std::string text = "anchor apple generic and identifier \"";
    text += identifier;
    text += "\" and certificate leaf[subject.OU] = \"";
    text += *teamIdentifier;
    text += '"';
    return text;
}

} // namespace corvane::WorkerIdentity
