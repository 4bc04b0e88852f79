/*
 * Decides whether a dispatch has to wait for an account's allowance and puts the reason into
 * words. The checks run in a fixed order and the first that fails supplies the text:
 * configuration, subscription, evidence, exhausted windows, then the cap. Later checks lean on
 * earlier ones: the cap is compared only once it is known to be valid, and usage is judged only
 * once the windows are fresh and plausible.
 */
#include "domain/work/AllowanceGate.hpp"

#include "domain/agent/AllowanceCap.hpp"
#include "domain/core/EvidenceFreshness.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {
namespace {

constexpr std::string_view cursorProvider = "Cursor";
// isFreshEvidence decides the actual age limit; this text only states one and has to be kept in
// step.
constexpr std::string_view staleEvidence = "Allowance evidence is unknown or older than 60 seconds";

bool isValidCap(const std::optional<double>& cap) {
    return cap && AllowanceCap::isValidPercent(*cap);
}

// A duration the weekly cap can rely on: a whole number of minutes above 0 and at most 2^63.
bool isKnownDuration(const std::optional<double>& minutes) {
    return minutes && std::isfinite(*minutes) && *minutes == std::trunc(*minutes) && *minutes > 0 &&
           *minutes <= 0x1p63;
}

// For Codex and a reached cap this gives "Codex allowance cap reached (", the window's label, then
// "); waiting for fresh capacity". The callers supply the parentheses.
std::string windowReason(std::string_view provider, std::string_view what, const WorkAllowanceWindow& window,
                         std::string_view waiting) {
    std::string reason(provider);
    reason += what;
    reason += window.label();
    reason += waiting;
    return reason;
}

} // namespace

std::optional<std::string> AllowanceGate::waitingReason(const WorkAllowance& allowance,
                                                        const WorkQueueConfiguration& configuration, Date now,
                                                        std::string_view provider) {
    const std::vector<WorkAllowanceWindow>& windows = allowance.windows;
    if (!configuration.subscriptionOnlyVerified) {
        return provider == cursorProvider ? "Confirm the included Brinlow allowance"
                                          : "Verify subscription billing and disabled paid overflow";
    }
    const std::optional<double> cap = configuration.maximumUsedPercent;
    if (!isValidCap(cap))
        return "Set a " + std::string(provider) + " allowance cap from 1 to 100 percent";
    if (!allowance.subscription)
        return "Subscription authentication could not be verified";
    // The test for no windows is needed because all_of is true for an empty list.
    if (!isFreshEvidence(allowance.observedAt, now) || windows.empty() ||
        !std::ranges::all_of(windows,
                             [&](const WorkAllowanceWindow& window) { return window.isPlausible(now); })) {
        return std::string(staleEvidence);
    }

    // Looks at all windows, even under a weekly-only cap: a shorter window at 100 percent blocks
    // the dispatch while the weekly one is at 20.
    const auto exhausted = std::ranges::find_if(
        windows, [](const WorkAllowanceWindow& window) { return window.usedPercent >= 100; });
    if (exhausted != windows.end()) {
        return windowReason(provider, " allowance exhausted (", *exhausted, "); waiting for its reset");
    }

    const bool weeklyOnly = configuration.effectiveCapWindow() == WorkAllowanceCapWindow::weekly;
    const auto isWeekly = [](const WorkAllowanceWindow& window) {
        return window.durationMinutes == WorkAllowanceWindow::weeklyMinutes;
    };
    if (weeklyOnly) {
        // A window of unknown length could be the weekly one, so a single such window stops the
        // dispatch.
        if (!std::ranges::all_of(
                windows, [](const auto& window) { return isKnownDuration(window.durationMinutes); })) {
            return "Allowance window durations are unknown; cannot verify the weekly cap";
        }
        if (std::ranges::none_of(windows, isWeekly))
            return "No weekly allowance window was reported";
    }

    // The cap is inclusive: with a cap of 80, a window at 79.9 percent passes and one at 80 waits.
    const auto reached = std::ranges::find_if(windows, [&](const WorkAllowanceWindow& window) {
        return (!weeklyOnly || isWeekly(window)) && window.usedPercent >= *cap;
    });
    if (reached != windows.end()) {
        return windowReason(provider, " allowance cap reached (", *reached, "); waiting for fresh capacity");
    }
    return std::nullopt;
}

} // namespace corvane
