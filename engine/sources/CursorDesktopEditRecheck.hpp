#pragma once

#include "domain/core/PathCanonicaliser.hpp"
#include "domain/cursor/CursorPendingDesktopCommand.hpp"

#include <string>
#include <vector>

namespace corvane {

// The check of an edit request's target made again just before Run is pressed. The edit policy
// judged the path when the request was registered; a symbolic link made since (in the path or
// in a folder above it) could send the approved write into a protected place. The path is
// resolved again through the links as they are now: the request may be answered only when that
// gives the very path that was verified and the policy still does not refuse it.
struct CursorDesktopEditRecheck {
    std::string home;                         // the home folder, without a trailing "/"
    std::vector<std::string> protectedPlaces; // further places the policy protects
    PathCanonicaliser canonical;              // resolves the links of a path as they are now

    // Whether the request's target may still be written; shell requests always may.
    bool operator()(const CursorPendingDesktopCommand& command) const;
};

} // namespace corvane
