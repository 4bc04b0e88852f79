#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// The "#!" line that makes a file a script, read as the kernel reads it: the interpreter's path up
// to the first blank, and the rest of the line, trimmed of blanks, as one argument.
struct ScriptLine {
    std::filesystem::path interpreter; // as written: a relative one names a path from the working folder
    std::string argument;              // empty when the line has none

    // The line of the regular file at `program` (links followed); nothing for a file that is no
    // script, is not a regular file or cannot be read. Never waits on a pipe.
    static std::optional<ScriptLine> of(const std::filesystem::path& program);

    friend bool operator==(const ScriptLine&, const ScriptLine&) = default;
};

} // namespace corvane::platform
