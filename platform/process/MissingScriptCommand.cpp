/*
 * Finds out whether an env script would fail for want of its command. The script's first line
 * yields a command name, PATH yields the folders, and the name is then tried in each folder.
 * Whatever leaves the outcome uncertain ends the search early with nothing, so a returned name
 * means that every folder was tried.
 */
#include "platform/process/MissingScriptCommand.hpp"

#include "platform/files/ExecutableFile.hpp"
#include "platform/process/EnvCommand.hpp"
#include "platform/process/ScriptLine.hpp"

#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::platform {
namespace {

// The command of a "#!/usr/bin/env ..." line, when it is a plain name looked for on this
// process's PATH.
std::optional<std::string> envCommand(const std::filesystem::path& program) {
    const std::optional<ScriptLine> line = ScriptLine::of(program);
    if (!line || line->interpreter != "/usr/bin/env")
        return std::nullopt;
    std::optional<EnvCommand> command = EnvCommand::of(line->argument);
    // A name with a slash is run as a path without a PATH search, so looking through the folders
    // would say nothing about it.
    if (!command || command->searchPathChanged || command->command == "-" ||
        command->command.find_first_of(" \t/") != std::string::npos)
        return std::nullopt;
    return std::move(command->command);
}

// PATH's folders, when every one is absolute; nothing when PATH is unset or one is not.
std::optional<std::vector<std::string>> absoluteSearchPath() {
    const char* variable = std::getenv("PATH");
    if (!variable)
        return std::nullopt;
    std::vector<std::string> folders;
    std::string_view rest = variable;
    // "/usr/bin:/bin" gives "/usr/bin", then "/bin", where no colon is left and the list is
    // returned. An empty folder, as at the end of "/bin:", means the current directory and so
    // fails the check for a leading slash.
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.starts_with('/'))
            return std::nullopt;
        folders.emplace_back(folder);
        if (colon == std::string_view::npos)
            return folders;
        rest = rest.substr(colon + 1);
    }
}

} // namespace

std::optional<std::string> missingScriptCommand(const std::filesystem::path& program) {
    std::optional<std::string> command = envCommand(program);
    if (!command)
        return std::nullopt;
    const std::optional<std::vector<std::string>> folders = absoluteSearchPath();
    if (!folders)
        return std::nullopt;
    for (const std::string& folder : *folders)
        if (isExecutableFile(std::filesystem::path(folder) / *command))
            return std::nullopt;
    return command;
}

} // namespace corvane::platform
