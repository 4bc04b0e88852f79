#pragma once

#include "domain/approval/ScreenPromptMatcher.hpp"

#include <string>
#include <vector>

namespace corvane {

// The Cursor command-line agent's "Run this command?" prompt. An unqualified matcher still finds
// the prompt but reports it as unrecognized, so it is left to the user.
class CursorScreenMatcher final : public ScreenPromptMatcher {
public:
    explicit CursorScreenMatcher(bool qualified)
        : qualified_(qualified) {}

    Agent agent() const override { return Agent::cursor; }
    bool qualified() const { return qualified_; }

    std::optional<ScreenMatch> match(const ScreenText& screen) const override;

    // A Cursor session that stopped at a usage limit and waits at an empty input prompt: one
    // marker, the screen's last lines. Nothing for any other screen, and nothing at all unless
    // `qualified`.
    static std::optional<std::vector<std::string>> continuationMarkers(const ScreenText& screen,
                                                                       bool qualified);

private:
    bool qualified_;
};

} // namespace corvane
