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

// The words that env's -S splits its text into, up to the command: env's quoting, escapes and
// variables are not read, so a text that uses one before the command is not taken apart (nothing).
std::optional<std::vector<std::string>> splitWords(std::string_view text) {
    std::vector<std::string> words;
    for (;;) {
        const std::size_t start = text.find_first_not_of(" \t");
        if (start == std::string_view::npos)
            return words;
        const std::size_t end = text.find_first_of(" \t", start);
        const std::string_view word = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (word.starts_with('#')) // the rest is a comment
            return words;
        if (word.find_first_of("'\"\\$") != std::string_view::npos)
            return std::nullopt;
        words.emplace_back(word);
        if (end == std::string_view::npos)
            return words;
        text = text.substr(end);
    }
}

// Whether the option of env's takes a value.
bool takesValue(std::string_view option) {
    return option == "u" || option == "C" || option == "S" || option == "unset" || option == "chdir" ||
           option == "split-string";
}

// Whether env runs the command as it would without the option, PATH kept.
bool keepsTheSearch(std::string_view option, std::string_view value) {
    if (option == "u" || option == "unset")
        return value != "PATH";
    return option == "C" || option == "chdir" || option == "v" || option == "debug" ||
           option == "block-signal" || option == "default-signal" || option == "ignore-signal";
}

// The command that env runs for these arguments, read as env reads them: options first (a -S text
// split into words that are read in their place), then NAME=VALUE assignments, then the command.
// Nothing when the arguments do something this does not follow: an option that clears the
// environment or PATH or sets PATH, one this does not know, or no plain command name.
std::optional<std::string> commandOf(std::vector<std::string> arguments) {
    std::size_t index = 0;
    const auto insertWords = [&](std::string_view text) {
        std::optional<std::vector<std::string>> words = splitWords(text);
        if (words)
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(index), words->begin(),
                             words->end());
        return words.has_value();
    };
    while (index < arguments.size() && arguments[index].starts_with('-') && arguments[index] != "-") {
        const std::string argument = arguments[index++];
        if (argument == "--")
            break;
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            const std::string option = argument.substr(2, equals == std::string::npos ? equals : equals - 2);
            std::string value;
            if (equals != std::string::npos)
                value = argument.substr(equals + 1);
            else if (takesValue(option) && index < arguments.size())
                value = arguments[index++];
            else if (takesValue(option))
                return std::nullopt;
            if (option == "split-string") {
                if (!insertWords(value))
                    return std::nullopt;
            } else if (!keepsTheSearch(option, value)) {
                return std::nullopt;
            }
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the cluster, or
        // else the next argument.
        for (std::size_t at = 1; at < argument.size(); ++at) {
            const std::string option(1, argument[at]);
            if (!takesValue(option)) {
                if (!keepsTheSearch(option, {}))
                    return std::nullopt;
                continue;
            }
            std::string value = argument.substr(at + 1);
            if (value.empty()) {
                if (index == arguments.size())
                    return std::nullopt;
                value = arguments[index++];
            }
            if (option == "S") {
                if (!insertWords(value))
                    return std::nullopt;
            } else if (!keepsTheSearch(option, value)) {
                return std::nullopt;
            }
            break;
        }
    }
    for (; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos)
            break;
        if (word.substr(0, equals) == "PATH")
            return std::nullopt;
    }
    if (index == arguments.size() || arguments[index].empty() || arguments[index] == "-" ||
        arguments[index].find_first_of(" \t/") != std::string::npos)
        return std::nullopt;
    return arguments[index];
}

// The command of a "#!/usr/bin/env ..." line. The system hands env the rest of the line as one
// argument, which only env's -S splits into words.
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
    return commandOf({std::string(trimmed(rest.substr(space)))});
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
