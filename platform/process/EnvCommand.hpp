#pragma once

#include <optional>
#include <string>

namespace corvane::platform {

// The command that env runs for the one argument a script's "#!/usr/bin/env ..." line hands it,
// read as env reads it: options first ("-S TEXT" splits its text into words at blanks, read in its
// place; "-u NAME", "-C DIR", "-v", the signal options; "-i" and "-" clear the environment), then
// NAME=VALUE assignments, then the command. Without "-S" the whole argument is the command, as
// env takes it.
struct EnvCommand {
    std::string command; // as written: a name looked for on the search path, or a path with "/"
    // Whether the options or assignments change the PATH that the command is looked for on and
    // started with, and what they leave: a new value, or nothing once it is cleared or unset.
    bool searchPathChanged = false;
    std::optional<std::string> searchPath = std::nullopt;

    // Nothing when the argument names no command, or does something this does not follow: an
    // option it does not know, or quotes, escapes or variables in a -S text before the command.
    static std::optional<EnvCommand> of(const std::string& argument);

    friend bool operator==(const EnvCommand&, const EnvCommand&) = default;
};

} // namespace corvane::platform
