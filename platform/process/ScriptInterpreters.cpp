#include "platform/process/ScriptInterpreters.hpp"

#include "platform/files/ExecutableFile.hpp"
#include "platform/process/EnvCommand.hpp"
#include "platform/process/ScriptLine.hpp"

#include <string_view>
#include <sys/stat.h>

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// The kernel follows interpreters that are scripts no deeper than this.
constexpr int deepestInterpreter = 4;
// Where programs are looked for without PATH.
constexpr std::string_view defaultSearchPath = "/bin:/usr/bin";

// The folder itself when it is there, else the nearest entry above it that is: whoever could
// change that could make the folder.
fs::path nearestExisting(fs::path folder) {
    struct stat status {};
    while (folder.has_relative_path() && ::lstat(folder.c_str(), &status) != 0)
        folder = folder.parent_path();
    return folder;
}

// The program that env finds for `name` on the search path, with every folder it looks in first
// added to `entries`; nothing found adds them all.
std::optional<fs::path> searchFor(const std::string& name, const std::optional<std::string>& searchPath,
                                  std::vector<ScriptStartEntry>& entries) {
    std::string_view rest = searchPath ? std::string_view(*searchPath) : defaultSearchPath;
    for (;;) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        const fs::path absolute =
            fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder)).lexically_normal();
        if (isExecutableFile(absolute / name))
            return absolute / name;
        entries.push_back({nearestExisting(absolute), name});
        if (colon == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

// Adds a program that is started by its path; one that is not there is given as the folder
// where it would be made, which is all that others could change of it. Whether it is there.
bool addProgram(const fs::path& program, std::vector<ScriptStartEntry>& entries) {
    struct stat status {};
    if (::lstat(program.c_str(), &status) != 0) {
        entries.push_back({nearestExisting(program.parent_path()), program.filename().string()});
        return false;
    }
    entries.push_back({program, {}});
    return true;
}

void addStarted(const fs::path& program, const std::optional<std::string>& searchPath, int depth,
                std::vector<ScriptStartEntry>& entries) {
    if (depth > deepestInterpreter)
        return;
    const std::optional<ScriptLine> line = ScriptLine::of(program);
    if (!line)
        return;
    const fs::path interpreter = fs::absolute(line->interpreter);
    if (!addProgram(interpreter, entries))
        return;
    addStarted(interpreter, searchPath, depth + 1, entries);
    if (interpreter.filename() != "env")
        return;
    const std::optional<EnvCommand> command = EnvCommand::of(line->argument);
    if (!command)
        return;
    const std::optional<std::string>& commandSearch =
        command->searchPathChanged ? command->searchPath : searchPath;
    const std::optional<fs::path> started = command->command.find('/') != std::string::npos
                                                ? std::optional<fs::path>(fs::absolute(command->command))
                                                : searchFor(command->command, commandSearch, entries);
    if (started && addProgram(*started, entries))
        addStarted(*started, commandSearch, depth + 1, entries);
}

} // namespace

std::vector<ScriptStartEntry> scriptStartEntries(const fs::path& program,
                                                 const std::optional<std::string>& searchPath) {
    std::vector<ScriptStartEntry> entries;
    addStarted(program, searchPath, 1, entries);
    return entries;
}

} // namespace corvane::platform
