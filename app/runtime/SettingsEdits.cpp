/*
 * Each function only captures its arguments by value, so the edit can run later or again on a
 * retry, and fields it doesn't assign keep what earlier edits left.
 */
#include "app/runtime/SettingsEdits.hpp"

#include <utility>

namespace corvane::settingsEdits {

Edit automationPaused(bool paused) {
    return [paused](AppSettings& settings) { settings.automationPaused = paused; };
}

Edit cursorSwitches(bool recovery, bool approvals) {
    return [recovery, approvals](AppSettings& settings) {
        settings.cursorRecoveryEnabled = recovery;
        settings.cursorApprovalsEnabled = approvals;
    };
}

Edit timing(std::int64_t retryMinutes, double pollSeconds) {
    return [retryMinutes, pollSeconds](AppSettings& settings) {
        settings.codexContinuationRetryMinutes = retryMinutes;
        settings.pollSeconds = pollSeconds;
    };
}

Edit claudeCoverage(bool enabled) {
    return [enabled](AppSettings& settings) {
        settings.hooksEnabled = enabled;
        settings.iTermScreensEnabled = enabled;
    };
}

// Overwrites every field, so edits committed after `settings` was read are lost.
Edit replacement(AppSettings settings) {
    // The captured value is copied out, not moved, so a second run assigns the same settings.
    return [settings = std::move(settings)](AppSettings& current) { current = settings; };
}

} // namespace corvane::settingsEdits
