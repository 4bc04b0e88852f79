#include "platform/process/ProcessArguments.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/process/ProcFile.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>

namespace corvane::platform {
namespace {

// The kernel keeps at most this much of a process's arguments.
constexpr std::size_t argumentAreaLimit = 2 * 1024 * 1024;

template <class Integer>
std::optional<Integer> wholeNumber(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The real user of a process, from the first number of its status's "Uid:" line.
std::optional<uid_t> realUserOf(pid_t pid) {
    const auto status = readProcFile("/proc/" + std::to_string(pid) + "/status", 64 * 1024);
    if (!status)
        return std::nullopt;
    const std::string_view text = *status;
    const std::size_t line = text.find("\nUid:");
    if (line == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = text.find_first_not_of(" \t", line + 5);
    if (start == std::string_view::npos)
        return std::nullopt;
    const std::size_t end = text.find_first_of(" \t\n", start);
    return wholeNumber<uid_t>(text.substr(start, end - start));
}

} // namespace

std::optional<std::vector<std::string>> processArguments(pid_t pid) {
    const auto area = readProcFile("/proc/" + std::to_string(pid) + "/cmdline", argumentAreaLimit);
    if (!area || area->empty())
        return std::nullopt;
    std::vector<std::string> pieces;
    std::string_view rest = *area;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        if (end > 0)
            pieces.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    if (pieces.empty())
        return std::nullopt;
    return pieces;
}

std::vector<std::vector<std::string>>
currentUserProcessArguments(const std::function<bool(const std::vector<std::string>&)>& wanted) {
    std::vector<pid_t> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        if (const auto pid = wholeNumber<pid_t>(entry.path().filename().native()))
            processes.push_back(*pid);
    }
    std::ranges::sort(processes);
    std::vector<std::vector<std::string>> lists;
    for (const pid_t pid : processes) {
        auto arguments = processArguments(pid);
        if (arguments && wanted(*arguments) && realUserOf(pid) == realUserID())
            lists.push_back(std::move(*arguments));
    }
    return lists;
}

} // namespace corvane::platform
