#pragma once

#include <string_view>

namespace corvane::ui {

// The version this program was built as. The build writes the one source that defines it
// (cmake/BuildVersion.cmake): the project's version, and the build number given to the
// configuration, else the number of commits in the source's history, else the day of the build
// (YYYYMMDD) where there is no history. Only that small source changes with the number, so a new
// commit recompiles it alone, and nothing else carries the number for the compiler cache to miss.
struct BuildVersion {
    static std::string_view version();
    static std::string_view buildNumber();
};

} // namespace corvane::ui
