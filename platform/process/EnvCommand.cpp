#include "platform/process/EnvCommand.hpp"

#include <string_view>
#include <vector>

namespace corvane::platform {
namespace {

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

// Whether the option is one this follows, none of them touching anything but PATH.
bool known(std::string_view option) {
    return option == "u" || option == "unset" || option == "C" || option == "chdir" || option == "v" ||
           option == "debug" || option == "i" || option == "ignore-environment" || option == "block-signal" ||
           option == "default-signal" || option == "ignore-signal";
}

// What the option does to the search path.
void applyOption(std::string_view option, std::string_view value, EnvCommand& command) {
    if (option == "i" || option == "ignore-environment" ||
        ((option == "u" || option == "unset") && value == "PATH")) {
        command.searchPathChanged = true;
        command.searchPath.reset();
    }
}

} // namespace

std::optional<EnvCommand> EnvCommand::of(const std::string& argument) {
    if (argument.empty())
        return std::nullopt;
    std::vector<std::string> arguments = {argument};
    EnvCommand found;
    std::size_t index = 0;
    const auto insertWords = [&](std::string_view text) {
        std::optional<std::vector<std::string>> words = splitWords(text);
        if (words)
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(index), words->begin(),
                             words->end());
        return words.has_value();
    };
    // Takes one option with its value; false for one this does not follow.
    const auto take = [&](std::string_view name, std::string_view value) {
        if (name == "S" || name == "split-string")
            return insertWords(value);
        if (!known(name))
            return false;
        applyOption(name, value, found);
        return true;
    };
    while (index < arguments.size() && arguments[index].starts_with('-')) {
        const std::string option = arguments[index++];
        if (option == "--")
            break;
        if (option == "-") { // as -i
            take("i", {});
            continue;
        }
        if (option.starts_with("--")) {
            const std::size_t equals = option.find('=');
            const std::string name = option.substr(2, equals == std::string::npos ? equals : equals - 2);
            std::string value;
            if (equals != std::string::npos)
                value = option.substr(equals + 1);
            else if (takesValue(name) && index < arguments.size())
                value = arguments[index++];
            else if (takesValue(name))
                return std::nullopt;
            if (!take(name, value))
                return std::nullopt;
            continue;
        }
        // A cluster of short options; one that takes a value takes the rest of the cluster, or
        // else the next argument.
        for (std::size_t at = 1; at < option.size(); ++at) {
            const std::string name(1, option[at]);
            if (!takesValue(name)) {
                if (!take(name, {}))
                    return std::nullopt;
                continue;
            }
            std::string value = option.substr(at + 1);
            if (value.empty()) {
                if (index == arguments.size())
                    return std::nullopt;
                value = arguments[index++];
            }
            if (!take(name, value))
                return std::nullopt;
            break;
        }
    }
    for (; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos)
            break;
        if (word.substr(0, equals) == "PATH") {
            found.searchPathChanged = true;
            found.searchPath = word.substr(equals + 1);
        }
    }
    if (index == arguments.size() || arguments[index].empty())
        return std::nullopt;
    found.command = arguments[index];
    return found;
}

} // namespace corvane::platform
