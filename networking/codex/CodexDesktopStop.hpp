#pragma once

#include "networking/codex/CodexDesktopContract.hpp"

#include <optional>
#include <string>

namespace corvane {

// Stop evidence for Codex desktop conversations, read from Codex's own records.
struct CodexDesktopStop {
    // Whether session history written by this codex command-line version can be trusted: the
    // supported command-line versions, by the same rule as CodexDesktopContract::supportsNativeCLI.
    static bool supportsHistoryCLI(const std::optional<std::string>& version) {
        return CodexDesktopContract::supportsNativeCLI(version);
    }
};

} // namespace corvane
