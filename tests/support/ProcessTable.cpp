/*
 * Lists processes from the numeric folder names in /proc and describes one by its arguments.
 */
#include "tests/support/ProcessTable.hpp"

#include "platform/process/ProcessArguments.hpp"

#include <charconv>
#include <filesystem>
#include <system_error>

namespace corvane::testing {

std::vector<pid_t> processIds() {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        pid_t pid = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a number: "42" counts, while "42x" stops early and "self" fails
        // to parse.
        if (failure == std::errc() && end == name.data() + name.size())
            found.push_back(pid);
    }
    return found;
}

std::string commandLine(pid_t pid) {
    std::string line = "process " + std::to_string(pid) + ":";
    // If the arguments cannot be had, the line is just "process 42:".
    for (const std::string& argument : platform::processArguments(pid).value_or(std::vector<std::string>{}))
        line += " " + argument;
    return line;
}

} // namespace corvane::testing
