#pragma once

#include "app/continuation/ContinuationSummary.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/approval/LivePrompt.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/Date.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// One prompt counting down, as the overview shows it.
struct DashboardCountdown {
    PromptID id;
    std::string title; // the agent's name, " · " and the prompt's summary
    std::optional<ClockReading> deadline{};
    // What the summary leaves out of what is approved (CountdownSummary's): "+3 more lines", or
    // empty.
    std::string more{};
    // The whole command as it is shown for review (CountdownSummary's); empty where the summary
    // leaves out nothing.
    std::string wholeCommand{};

    friend bool operator==(const DashboardCountdown&, const DashboardCountdown&) = default;
};

// One verified Codex account of the overview's allowance card.
struct OverviewAllowance {
    std::string id;
    std::string name;
    std::string usage;   // "Usage is current", ...
    std::string ceiling; // "Ceiling 80% weekly only, 50% included"

    friend bool operator==(const OverviewAllowance&, const OverviewAllowance&) = default;
};

// What the overview page shows, built afresh from the runtime and its coordinators every second
// and on every change. Plain values: the page lays them out, and its buttons look ids up again at
// the click.
struct OverviewContent {
    // What the content is built from, read from the runtime at one moment.
    struct Sources {
        DashboardPresentation presentation;
        const std::optional<WorkerSnapshot>& snapshot;
        std::span<const LivePrompt> counting;
        std::span<const LivePrompt> needsYou;
        std::span<const UnifiedActivity> activity; // newest first
        bool paused = false;
        const AppSettings& settings;
        // What the snapshot's actions come to; worked out from the snapshot when none is given.
        const ContinuationSummary* summary = nullptr;
        // The moment the content is built for: whether a held action's time has passed.
        Date now{};
    };

    // How many of the newest activities the page lists.
    static constexpr std::size_t recentCount = 3;
    // How many pending actions, and how many sent ones, the next resumes list shows in full; the
    // rest are only counted, so that a long list costs the page no more than a short one.
    static constexpr std::size_t listedResumes = ContinuationSummary::listed;

    DashboardPresentation presentation{};
    std::optional<RoutingSnapshot> runtimeRouting{};
    std::vector<ContinuationAction> pending{}; // unsent, soonest due first; at most listedResumes
    // Beside each pending action, its heldLine at the moment the content was built.
    std::vector<std::string> heldLines{};
    std::size_t morePending = 0;            // unsent actions due after those listed
    std::vector<ContinuationAction> sent{}; // handed over, turn not yet seen; at most listedResumes
    std::size_t moreSent = 0;               // sent actions after those listed
    std::vector<DashboardCountdown> countdowns{};
    std::vector<std::string> held{}; // summaries of the prompts waiting for the user
    std::vector<UnifiedActivity> recent{};
    bool paused = false;
    bool recoveryEnabled = false;       // automatic resumes of Codex chats
    bool cursorRecoveryEnabled = false; // never on in this release

    static OverviewContent make(const Sources& sources);

    // A pending action waits for the user: automation is paused, or it resumes a failure of a
    // product whose automatic resumes are off.
    bool isHeld(const ContinuationAction& action) const;
    // What a held action's card says above its time: "Held · original schedule" while that time
    // is still to come, "Held · was due" once it has passed (as it has at once after Resume now,
    // which makes the moment it was pressed the action's time); empty for an action not held.
    std::string heldLine(const ContinuationAction& action, Date now) const;
    // The verified Codex accounts of the routing state at `now`, in summary order; none without a
    // routing state.
    std::vector<OverviewAllowance> allowance(Date now, const std::string& locale = std::string()) const;
    // The first moment after `now` at which what the content shows may read otherwise by time
    // alone: a countdown's timer showing one second less, a held action's time passing, or an
    // allowance line changing. None when nothing shown depends on the time. A countdown's moment
    // is taken on the continuous clock and given as the wall date that many seconds after `now`.
    std::optional<Date> nextChange(const ClockReading& now) const;

    // The action's name, else the name every list gives an untitled chat of its thread.
    static std::string chatTitle(const ContinuationAction& action);
    // Whether the pending action is an automatic retry of a chat stopped at a usage limit (it
    // resumes a failure), not a message the user scheduled.
    static bool isRetry(const ContinuationAction& action);
    // The pending action's cancel, named for what it is: "Cancel retry", or "Cancel message" for
    // a message the user scheduled.
    static std::string cancelTitle(const ContinuationAction& action);
    // The question asked before a pending action is cancelled, which nothing takes back: the
    // chat, when it is due, and what the cancel gives up; its two answers are named for what they
    // do to the action, "Cancel message" and "Keep message" (or "… retry").
    struct CancelQuestion {
        std::string title;
        std::string message;
        std::string action;
        std::string keep;

        friend bool operator==(const CancelQuestion&, const CancelQuestion&) = default;
    };
    static CancelQuestion cancelQuestion(const ContinuationAction& action);
    // A counting prompt as its card shows it: titled "Claude Code · " and its summary, with what
    // the summary leaves out.
    static DashboardCountdown countdown(const LivePrompt& prompt);
    // "Ceiling " and the caps joined with ", ": each its percent in the locale's number format,
    // "%", and " weekly only" for a 10080-minute window, else " included"; "No ceiling set yet"
    // without caps. Empty locale: the user's.
    static std::string ceilingLine(const AccountBudget& budget, const std::string& locale = std::string());
    // The line under a list that shows only its first entries: "and 12 more".
    static std::string moreText(std::size_t count);

    friend bool operator==(const OverviewContent&, const OverviewContent&) = default;
};

} // namespace corvane
