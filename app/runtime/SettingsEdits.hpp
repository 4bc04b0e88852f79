#pragma once

#include "domain/approval/AppSettings.hpp"

#include <cstdint>
#include <functional>

// The named changes of the settings that the runtime offers, each an edit for
// SettingsEditor::update.
namespace corvane::settingsEdits {

using Edit = std::function<void(AppSettings&)>;

// The pause the user chose.
Edit automationPaused(bool paused);
// Cursor auto-resume and Cursor approvals.
Edit cursorSwitches(bool recovery, bool approvals);
// The continuation's fallback delay and the screens' poll interval.
Edit timing(std::int64_t retryMinutes, double pollSeconds);
// Claude Code's hook answering and iTerm2 screen watching, both at once.
Edit claudeCoverage(bool enabled);
// The whole value.
Edit replacement(AppSettings settings);

} // namespace corvane::settingsEdits
