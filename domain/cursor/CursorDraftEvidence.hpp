#pragma once

#include <string>
#include <string_view>

namespace corvane {

// A diagnostic line comparing the message to be typed into Cursor's composer with the draft read
// back from it, in UTF-16 code units, with the usual ways line feeds get changed on the way.
struct CursorDraftEvidence {
    // "exact false, units 3/3, common prefix 2, LF 1/0, actual CR 1, LF to space false, LF to CR
    // true, plus LF false".
    static std::string summary(std::string_view expected, std::string_view actual);
};

} // namespace corvane
