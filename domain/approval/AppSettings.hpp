#pragma once

#include "domain/approval/SchedulerConfiguration.hpp"
#include "domain/core/ClosedRange.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// Every choice the user makes in the settings window. A default-constructed value holds the
// defaults. Stored values pass through clamped() on load and on save.
struct AppSettings {
    static constexpr ClosedRange<std::int64_t> countdownRange{2, 60};
    static constexpr ClosedRange<double> pollRange{1.0, 10.0};
    static constexpr ClosedRange<std::int64_t> continuationRetryRange{1, 1440};

    std::int64_t countdownSeconds = 5;     // visible countdown before a prompt is approved
    double pollSeconds = 2.0;              // interval between two reads of the terminal screens
    bool showsCountdownPanel = true;       // show the floating countdown panel while a prompt counts
    bool iTermScreensEnabled = true;       // read iTerm2 sessions for Claude Code's prompts
    bool iTermObserveOnly = false;         // the iTerm2 screen source only watches, never types
    std::optional<bool> automationPaused;  // the pause the user last chose; absent when none was saved
    bool hooksEnabled = true;              // answer Claude Code's permission hooks
    std::string codexContinuationThread;   // the Codex conversation named for continuation; empty for none
    bool codexContinuationEnabled = false; // resume Codex work stopped at a usage limit
    std::int64_t codexContinuationRetryMinutes = 30; // fallback delay before a continuation is retried
    bool cursorRecoveryEnabled = false;              // resume Cursor work stopped at a usage limit
    bool cursorApprovalsEnabled = false;             // answer Cursor's desktop Run prompts

    AppSettings() = default;
    // Note the order: hooksEnabled comes before automationPaused here, unlike the fields.
    AppSettings(std::int64_t countdown, double poll, bool showsPanel, bool iTermScreens, bool iTermObserve,
                bool hooks, std::optional<bool> paused, std::string continuationThread,
                bool continuationEnabled, std::int64_t continuationRetryMinutes, bool cursorRecovery,
                bool cursorApprovals);

    // A copy with countdownSeconds, pollSeconds and codexContinuationRetryMinutes within their
    // ranges; a poll interval that is not finite becomes the default 2.0.
    AppSettings clamped() const;
    // The scheduler's timing for the clamped copy of these settings.
    SchedulerConfiguration schedulerConfiguration() const;

    friend bool operator==(const AppSettings&, const AppSettings&) = default;
};
BOOST_DESCRIBE_STRUCT(AppSettings, (),
                      (countdownSeconds, pollSeconds, showsCountdownPanel, iTermScreensEnabled,
                       iTermObserveOnly, automationPaused, hooksEnabled, codexContinuationThread,
                       codexContinuationEnabled, codexContinuationRetryMinutes, cursorRecoveryEnabled,
                       cursorApprovalsEnabled))

namespace json {
// Written like any record. Read tolerantly so that settings of older versions load: a missing or
// null key keeps its default, and "codexAccessibilityEnabled" stands in for a missing
// "codexContinuationEnabled". A value of the wrong type still fails the whole read.
template <>
struct Codec<AppSettings> {
    static Json encode(const AppSettings& settings, const Context& context);
    static AppSettings decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
