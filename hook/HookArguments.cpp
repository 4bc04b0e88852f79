/*
 * Turns the command line into a run mode and a deadline without changing any state. hookMode and
 * the callers that need a single value share optionValue, which looks at neighbouring arguments
 * only and knows nothing of which flags exist.
 */
#include "hook/HookArguments.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane::hook {

std::optional<std::string_view> optionValue(std::string_view flag, Arguments arguments) {
    const auto found = std::ranges::find(arguments, flag);
    if (found == arguments.end() || std::next(found) == arguments.end())
        return std::nullopt;
    // The value is not checked for being a flag itself: "--deadline --agent" yields "--agent".
    return *std::next(found);
}

HookMode hookMode(Arguments arguments) {
    if (optionValue("--agent", arguments) == "codex")
        return HookMode::silent;
    if (arguments.size() == 1 && arguments.front() == "--self-test")
        return HookMode::selfTest;
    if (arguments.size() == 1 && arguments.front() == "--cursor-hook-v1")
        return HookMode::cursorHook;
    if (!arguments.empty() && arguments.front() == "--corvane-hook-v2")
        return HookMode::claudeHook;
    return HookMode::silent;
}

std::optional<double> claudeDeadline(std::optional<std::string_view> value) {
    if (!value)
        return maximumClaudeDeadline;
    double seconds = 0;
    const char* const end = value->data() + value->size();
    const auto [stop, error] = std::from_chars(value->data(), end, seconds);
    // Text that is not wholly a number falls back to the default, but a bad number ends the run:
    // "12s" gives 118, "200" gives nothing.
    if (value->empty() || stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return maximumClaudeDeadline;
    // A number too large for a double is infinite and one too small for it is 0: neither is
    // in range.
    if (error == std::errc::result_out_of_range || !std::isfinite(seconds) || seconds <= 0 ||
        seconds > maximumClaudeDeadline)
        return std::nullopt;
    return seconds;
}

} // namespace corvane::hook
