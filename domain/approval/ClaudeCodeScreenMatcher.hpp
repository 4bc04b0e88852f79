#pragma once

#include "domain/approval/KeySequence.hpp"
#include "domain/approval/ScreenPromptMatcher.hpp"

#include <cstddef>
#include <string_view>

namespace corvane {

// Claude Code's permission box: a question, numbered options and the "Esc to cancel" trailer at
// the bottom of the screen, with the request it is about above the question.
class ClaudeCodeScreenMatcher final : public ScreenPromptMatcher {
public:
    static constexpr std::string_view question = "Do you want to proceed?";
    static constexpr std::string_view trailer = "Esc to cancel";
    static constexpr std::size_t tailLines = 20; // only the last lines of the screen are read

    // `keys` answer the box; the application types "1" and Return, its first option.
    explicit ClaudeCodeScreenMatcher(KeySequence keys)
        : keys_(std::move(keys)) {}

    Agent agent() const override { return Agent::claudeCode; }
    const KeySequence& keys() const { return keys_; }

    std::optional<ScreenMatch> match(const ScreenText& screen) const override;

private:
    KeySequence keys_;
};

} // namespace corvane
