#include "platform/process/MissingScriptCommand.hpp"

#include "platform/files/ExecutableFile.hpp"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace corvane::platform {
namespace {

// The system reads no more of the "#!" line than this.
constexpr std::size_t longestLine = 256;

std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The command of a "#!/usr/bin/env NAME" line: one word, no option, assignment or path.
std::optional<std::string> envCommand(const std::filesystem::path& program) {
    std::ifstream file(program, std::ios::binary);
    std::string line(longestLine, '\0');
    file.read(line.data(), static_cast<std::streamsize>(line.size()));
    line.resize(static_cast<std::size_t>(file.gcount()));
    const std::size_t end = line.find('\n');
    if (!line.starts_with("#!") || end == std::string::npos)
        return std::nullopt;
    const std::string_view rest = trimmed(std::string_view(line).substr(2, end - 2));
    const std::size_t space = rest.find_first_of(" \t");
    if (space == std::string_view::npos || rest.substr(0, space) != "/usr/bin/env")
        return std::nullopt;
    const std::string_view name = trimmed(rest.substr(space));
    if (name.empty() || name.starts_with('-') || name.find_first_of(" \t/=") != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

// PATH's folders, when every one is absolute; nothing when PATH is unset or one is not.
std::optional<std::vector<std::string>> absoluteSearchPath() {
    const char* variable = std::getenv("PATH");
    if (!variable)
        return std::nullopt;
    std::vector<std::string> folders;
    std::string_view rest = variable;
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
