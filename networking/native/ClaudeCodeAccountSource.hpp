#pragma once

#include "domain/routing/AccountContext.hpp"

#include <filesystem>
#include <map>
#include <stop_token>
#include <string>

namespace corvane {

// Identifies the Claude Code account that native Claude Code runs would use for this user, and
// refuses whenever it cannot be proven to be a plain first-party subscription sign-in in the
// default configuration folder ("<home>/.claude"): it asks the tool's own status command and
// reads the tool's account file "<home>/.claude.json". A value that keeps no state.
class ClaudeCodeAccountSource {
public:
    static constexpr double statusTimeLimit = 12;
    static constexpr std::size_t maximumAccountFileBytes = 8'388'608;

    // `environment` is the application's own (the one the tool would run under).
    ClaudeCodeAccountSource(std::filesystem::path executable, std::filesystem::path home,
                            std::map<std::string, std::string> environment);

    const std::filesystem::path& executable() const { return executable_; }
    // "<home>/.claude", as text: compared, never canonicalised.
    std::string configurationFolder() const;

    // The signed-in account, named "Claude Code · verify plan", with a new id at every read and
    // its issue saying what still needs qualification. Blocks while the status command runs (at
    // most statusTimeLimit seconds, and the time to stop it): call it off every executor. Refusals
    // are Refusal (unavailable); the status query's failures (CursorInstallation::
    // capture), file and JSON errors pass through unchanged.
    AccountContext read(std::stop_token stop = {}) const;

private:
    std::filesystem::path executable_;
    std::filesystem::path home_;
    std::map<std::string, std::string> environment_;
};

} // namespace corvane
