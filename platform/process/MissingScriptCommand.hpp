#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane::platform {

// The command that a script starting with "#!/usr/bin/env NAME" is run by (npm's scripts start
// so, to run with node), when NAME is in none of PATH's folders: starting the script would then
// only have env fail, so nothing of the script runs. Nothing otherwise: a program, a script whose
// command is found or that names its interpreter by path, an unreadable file, or a PATH that is
// unset or holds a relative folder (env would search that too).
std::optional<std::string> missingScriptCommand(const std::filesystem::path& program);

} // namespace corvane::platform
