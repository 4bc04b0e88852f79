/*
 * For an edit, the command text is the target path; it must come back from resolution exactly as
 * it was before the policy is even asked.
 */
#include "engine/sources/CursorDesktopEditRecheck.hpp"

#include "domain/cursor/CursorDesktopEditPolicy.hpp"

namespace corvane {

bool CursorDesktopEditRecheck::operator()(const CursorPendingDesktopCommand& command) const {
    if (command.requestKind() != CursorDesktopRequestKind::edit)
        return true;
    const std::string resolved = canonical(command.command);
    if (resolved != command.command)
        return false;
    return !CursorDesktopEditPolicy::refusal(resolved, home, protectedPlaces).has_value();
}

} // namespace corvane
