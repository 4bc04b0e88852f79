#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// The command that a script starting with "#!/usr/bin/env ..." is run by (npm's scripts start
// so, to run with node), when that command is in none of PATH's folders: starting the script
// would then only have env fail, so nothing of the script runs. The line is read as env reads it:
// "#!/usr/bin/env node", and also with env's options before the command ("-S node --flag", which
// splits the rest into words, "-u NAME", "-C DIR", "-v", the signal options) and NAME=VALUE
// assignments. Nothing otherwise: a program, a script whose command is found or that names its
// interpreter by path, an env line that clears the environment or changes PATH, uses an option
// not listed or quotes or escapes before its command, an unreadable file, or a PATH that is unset
// or holds a relative folder (env would search that too).
std::optional<std::string> missingScriptCommand(const std::filesystem::path& program);

} // namespace corvane::platform
