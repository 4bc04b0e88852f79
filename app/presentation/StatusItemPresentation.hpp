#pragma once

#include "app/presentation/DashboardState.hpp"
#include "domain/approval/LivePrompt.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct DashboardPresentation;

// What the status item shows, as plain values of the runtime's state: the tray widget only draws
// them.

// The longest summary of a counting prompt in the tray's menu and tool tip, in characters; the
// countdown panel has room for the whole of it.
inline constexpr std::size_t trayLineLength = 60;

// The state the status item reads.
struct StatusItemState {
    // The state the dashboard shows at the same moment: the tray's icon, the first row of its
    // menu and its tool tip say it, so that the tray never tells another story than the
    // dashboard's badge.
    DashboardState dashboard = DashboardState::ready;
    bool paused = false; // what Pause or Resume does
    bool stopping = false;
    // The prompts whose countdown runs.
    std::vector<LivePrompt> countingPrompts{};
    // The titles of the dashboard's issue cards, in their order (statusAttention).
    std::vector<std::string> attention{};
    // When the first pending continuation resumes; absent while the application has no
    // continuation coordinator or nothing is scheduled.
    std::optional<Date> nextResume{};
    // Whether the dashboard can be opened.
    bool dashboardAvailable = false;
};

// What the dashboard's presentation asks the user to look at, in the same words: the titles of
// its issue cards in their order.
std::vector<std::string> statusAttention(const DashboardPresentation& dashboard);

// The earliest deadline of the counting prompts, on the continuous clock; none while nothing
// counts down.
std::optional<ClockReading> earliestDeadline(const std::vector<LivePrompt>& countingPrompts);

// The seconds left to the earliest deadline on the continuous clock, rounded up and never below 0;
// none while nothing counts down.
std::optional<std::int64_t> secondsLeft(const StatusItemState& state, const ClockReading& now);

// The seconds left as drawn in the icon: "4", or empty while nothing counts down.
std::string statusTitle(const StatusItemState& state, const ClockReading& now);

// "Corvane · " and the dashboard's state: "Corvane · Needs attention", the menu's first row.
std::string statusLine(const StatusItemState& state);

// The tray's tool tip: "Corvane — " and the dashboard's state, followed by the time left while
// something counts down, written as every countdown's timer writes it ("Corvane — Working
// (0:04)"), since the tray shows no title beside the icon; then, a line each, what counts down
// first with what its summary leaves out, and the titles of what needs attention.
std::string trayToolTip(const StatusItemState& state, const ClockReading& now);

// The first moment after `now` at which the seconds left show one less, when the icon and its
// tool tip are drawn again; none while nothing counts down or the count has reached 0.
std::optional<ClockReading> nextStatusChange(const StatusItemState& state, const ClockReading& now);

enum class StatusMenuAction { openDashboard, openSettings, togglePause, quit };

// One row of the status item's menu: a line of text, a separator, or a command.
struct StatusMenuRow {
    enum class Kind { text, separator, command };

    Kind kind = Kind::text;
    std::string title{};
    std::optional<StatusMenuAction> action{};
    bool enabled = false;
    std::string keyEquivalent{}; // with the platform's command modifier; empty for none

    friend bool operator==(const StatusMenuRow&, const StatusMenuRow&) = default;
};

// The menu's rows, built afresh each time it opens: the dashboard's state, what needs attention, the
// prompts counting down (as many as the countdown panel shows, each with what its summary leaves
// out) and the next resume as text rows, then the commands. `shortTime` writes the next resume
// as a time of day in the user's locale.
std::vector<StatusMenuRow> statusMenu(const StatusItemState& state,
                                      const std::function<std::string(Date)>& shortTime);

} // namespace corvane
