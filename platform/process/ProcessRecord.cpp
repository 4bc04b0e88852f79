#include "platform/process/ProcessRecord.hpp"

#include "platform/process/ProcFile.hpp"

#include <charconv>
#include <string>
#include <string_view>

namespace corvane::platform {
namespace {

template <class Integer>
std::optional<Integer> integerAt(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The space-separated field with the given zero-based index.
std::optional<std::string_view> field(std::string_view text, std::size_t index) {
    std::size_t start = text.find_first_not_of(' ');
    for (; start != std::string_view::npos; --index) {
        const std::size_t end = text.find(' ', start);
        if (index == 0)
            return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        if (end == std::string_view::npos)
            break;
        start = text.find_first_not_of(' ', end);
    }
    return std::nullopt;
}

} // namespace

std::optional<ProcessRecord> processRecord(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    // One line of some 50 numbers after a command name of at most 16 bytes.
    constexpr std::size_t limit = 4096;
    auto text = readProcFile("/proc/" + std::to_string(pid) + "/stat", limit);
    if (!text)
        return std::nullopt;
    while (!text->empty() && text->back() == '\n')
        text->pop_back();
    // The command name stands in parentheses and may itself hold spaces and parentheses, so the
    // fields are counted from the last closing parenthesis: the state is the first after it, the
    // parent the second, the terminal the fifth and the start time the twentieth.
    const std::size_t nameEnd = text->rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    const std::string_view rest = std::string_view(*text).substr(nameEnd + 1);
    const auto state = field(rest, 0);
    const auto parent = field(rest, 1);
    const auto terminal = field(rest, 4);
    const auto ticks = field(rest, 19);
    if (!state || state->size() != 1 || !parent || !terminal || !ticks)
        return std::nullopt;
    const auto parentID = integerAt<pid_t>(*parent);
    // The kernel prints the terminal as a signed int; its bits are the device number.
    const auto terminalNumber = integerAt<std::int32_t>(*terminal);
    const auto startTicks = integerAt<std::uint64_t>(*ticks);
    if (!parentID || !terminalNumber || !startTicks)
        return std::nullopt;
    return ProcessRecord{state->front(), *parentID,
                         static_cast<dev_t>(static_cast<std::uint32_t>(*terminalNumber)), *startTicks};
}

} // namespace corvane::platform
