#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// A place that starting a program file leads the system to: an interpreter it runs, or a folder
// it looks in for one.
struct ScriptStartEntry {
    std::filesystem::path path;
    // Empty for an interpreter; for a folder, the name that is looked for there.
    std::string soughtName;
    friend bool operator==(const ScriptStartEntry&, const ScriptStartEntry&) = default;
};

// What starting `program` runs besides the file itself, read as the kernel and `env` read it, in
// the order they are met:
// - a file whose first line starts with "#!" is run by the interpreter that line names (relative
//   names against the working folder), with the rest of the line as one argument;
// - where that interpreter is `env`, its argument is read for the program env runs (EnvCommand:
//   a line it cannot follow starts nothing more), on the search path as env leaves it; a path
//   with "/" is taken as it is (relative ones from the working folder), and a name is looked for in
//   each folder of the search path in turn (an empty one is the working folder) up to the first
//   that holds an executable file of that name. Every folder looked in before that one (or all,
//   when none holds it) is given too, since whoever could add a file there would be run instead;
//   a folder that does not exist is given as the nearest entry above it that does;
// - an interpreter that is itself a script is read the same way, as deep as the kernel follows;
// - a program named by its path that is not there is given as the nearest entry above it that
//   is, with its name as the one looked for there: whoever could change that could put it there.
// `searchPath` is the PATH of the environment the program is started with; nothing for one
// without PATH, whose programs are looked for in "/bin:/usr/bin". A file that cannot be read
// starts nothing more. Throws std::filesystem::filesystem_error when a relative name cannot be
// made absolute (the working folder is gone).
std::vector<ScriptStartEntry> scriptStartEntries(const std::filesystem::path& program,
                                                 const std::optional<std::string>& searchPath);

} // namespace corvane::platform
