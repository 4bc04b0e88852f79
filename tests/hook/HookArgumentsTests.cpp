/*
 * Checks how the hook tool reads its command line: which mode the arguments select, how an
 * option's value is found, and how the deadline's text becomes seconds. These are plain functions
 * over string views, so each test is a table or a few direct calls with no process started.
 * Arguments that fit no mode are expected to give the silent mode, not an error.
 */
#include "hook/HookArguments.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace corvane::hook::hookArgumentsTests {
namespace {

TEST(HookArguments, ModesAreDecidedInTheirOrder) {
    // The mode must be the first argument. The self-test and Cursor modes accept nothing after it,
    // while the Claude Code mode allows options and is chosen even when no agent is named or
    // "--agent" has no value.
    const struct {
        std::vector<std::string_view> arguments;
        HookMode mode;
    } cases[] = {
        {{}, HookMode::silent},
        {{"--self-test"}, HookMode::selfTest},
        {{"--self-test", "x"}, HookMode::silent},
        {{"x", "--self-test"}, HookMode::silent},
        {{"--cursor-hook-v1"}, HookMode::cursorHook},
        {{"--cursor-hook-v1", "--self-test"}, HookMode::silent},
        {{"--corvane-hook-v2"}, HookMode::claudeHook},
        {{"--corvane-hook-v2", "--agent", "claude", "--deadline", "5"}, HookMode::claudeHook},
        {{"--agent", "claude", "--corvane-hook-v2"}, HookMode::silent},
        // The first "--agent" alone counts, and "codex" silences every mode.
        {{"--corvane-hook-v2", "--agent", "codex"}, HookMode::silent},
        {{"--corvane-hook-v2", "--agent", "claude", "--agent", "codex"}, HookMode::claudeHook},
        {{"--self-test", "--agent", "codex"}, HookMode::silent},
        {{"--corvane-hook-v2", "--agent"}, HookMode::claudeHook},
        {{"--corvane-hook-v1"}, HookMode::silent},
    };
    for (const auto& [arguments, mode] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        EXPECT_EQ(hookMode(arguments), mode);
    }
}

TEST(HookArguments, AnOptionsValueIsTheArgumentAfterItsFirstOccurrence) {
    // "--agent" occurs twice with different values, "--deadline" is followed by something that
    // looks like an option, and "--last" has nothing after it. The text after an option is taken
    // as it stands, so the deadline's value here is "--agent".
    const std::vector<std::string_view> arguments{"--agent", "claude", "--deadline",
                                                  "--agent", "codex",  "--last"};
    EXPECT_EQ(optionValue("--agent", arguments), "claude");
    EXPECT_EQ(optionValue("--deadline", arguments), "--agent");
    EXPECT_EQ(optionValue("--last", arguments), std::nullopt);
    EXPECT_EQ(optionValue("--missing", arguments), std::nullopt);
}

TEST(HookArguments, TheClaudeCodeDeadlineIsADecimalNumberUpTo118Seconds) {
    // An empty result is distinct from the default of 118: text that is no number falls back to
    // 118, but a number outside the range, above 0 and up to 118, gives no deadline at all. 1e999
    // belongs to the second group although it is too large for a double.
    const std::optional<double> endsTheRun;
    const struct {
        std::optional<std::string_view> value;
        std::optional<double> deadline;
    } cases[] = {
        {std::nullopt, 118},
        {"118", 118},
        {"2.9", 2.9},
        {"0.5", 0.5},
        {"1e2", 100},
        // Not a number as a whole: the default.
        {"abc", 118},
        {"", 118},
        {" 5", 118},
        {"5 ", 118},
        {"5s", 118},
        // A number out of range ends the run.
        {"118.5", endsTheRun},
        {"0", endsTheRun},
        {"-0", endsTheRun},
        {"-1", endsTheRun},
        {"inf", endsTheRun},
        {"-inf", endsTheRun},
        {"nan", endsTheRun},
        {"1e999", endsTheRun},
    };
    for (const auto& [value, deadline] : cases) {
        // The absent value needs a text of its own here, or its trace would look like that of the
        // empty string.
        SCOPED_TRACE(std::string(value.value_or("(absent)")));
        EXPECT_EQ(claudeDeadline(value), deadline);
    }
}

} // namespace
} // namespace corvane::hook::hookArgumentsTests
