#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvane::hook {

// The command-line arguments after the program's name.
using Arguments = std::span<const std::string_view>;

// What one run of the hook tool does.
enum class HookMode {
    silent,     // exit at once with status 0, printing nothing
    selfTest,   // "--self-test" alone: tell whether Corvane answers hooks
    cursorHook, // "--cursor-hook-v1" alone: answer one Cursor hook event
    claudeHook, // first argument "--corvane-hook-v2": answer one Claude Code hook event
};

// The argument that follows the first occurrence of the flag; nothing when the flag is not there
// or is the last argument.
std::optional<std::string_view> optionValue(std::string_view flag, Arguments arguments);

// The mode, decided in this order: a first "--agent" followed by "codex" (the retired Codex hook
// entry) is silent whatever else is given; then the two modes that take exactly one argument;
// then the Claude Code hook; everything else is silent.
HookMode hookMode(Arguments arguments);

// The longest the Claude Code hook waits for a decision, and its default.
inline constexpr double maximumClaudeDeadline = 118;

// The Claude Code hook's deadline in seconds from the value of "--deadline": the default when
// there is no value or it is not a decimal number as a whole (surrounding spaces included);
// nothing, which ends the run, when the number is not finite, not above 0 or above the maximum.
std::optional<double> claudeDeadline(std::optional<std::string_view> value);

} // namespace corvane::hook
