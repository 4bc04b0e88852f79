#pragma once

#include "app/continuation/ContinuationSummary.hpp"
#include "app/presentation/AccountUsageState.hpp"
#include "app/presentation/DashboardIssue.hpp"
#include "app/presentation/DashboardState.hpp"
#include "app/presentation/PlatformReach.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct AccountContext;
struct AccountSummary;

// A prompt source whose status needs the user (needs permission or degraded), and its sentence.
struct SourceProblem {
    SourceID source;
    std::string text;

    friend bool operator==(const SourceProblem&, const SourceProblem&) = default;
};

// What the dashboard's presentation is computed from: the runtime's settings and flags, the
// continuation coordinator's state and the approval coordinator's prompt counts. The snapshot and
// its summary are the coordinator's own, not copies: the inputs are read at once, before the
// coordinator publishes again.
struct DashboardInputs {
    AppSettings settings{};
    bool paused = false;
    bool stopping = false;
    bool connected = false;                   // the continuation coordinator reaches its worker
    const WorkerSnapshot* snapshot = nullptr; // none before the worker's first reply
    // What the snapshot's actions come to; worked out from the snapshot when none is given.
    const ContinuationSummary* summary = nullptr;
    std::optional<std::string> monitorIssue{};
    // The prompt sources needing attention; one whose road this system lacks (see `reach`) can
    // have nothing set up, and is no problem of the dashboard's.
    std::vector<SourceProblem> sourceProblems{};
    std::int64_t claudeCounting = 0; // counting prompts of agents other than Cursor
    std::int64_t claudeWaiting = 0;  // prompts of agents other than Cursor waiting for the user
    bool scriptRunning = false;      // another approval script runs in iTerm2
    Date now;
    std::int64_t cursorCounting = 0;
    std::int64_t cursorWaiting = 0;
    bool claudeActivity = false; // a recent finished prompt came from an agent other than Cursor
    // The work queue's state; this release never gives the dashboard the work queue.
    std::optional<WorkQueueSnapshot> workQueueState{};
    // Whether Claude Code's settings hold Corvane's current hook; unknown when absent.
    std::optional<ClaudeHookInstaller::State> claudeHook{};
    // Which prompt sources can run on this system: one that cannot covers nothing, whatever its
    // setting says.
    PlatformReach reach = PlatformReach::thisSystem();
};

// Everything the dashboard says about the whole system: the overall state, one status line per
// agent product and the ordered problems that the overview shows as cards. Pure: computed afresh
// from its inputs at each render.
struct DashboardPresentation {
    DashboardState state = DashboardState::off;
    std::string codex;
    std::string claude;
    std::string cursor;
    std::vector<DashboardIssue> issues{};

    static DashboardPresentation make(const DashboardInputs& inputs);
    // The first moment after the inputs' time at which the presentation of the same inputs may
    // read otherwise by time alone (the last scan growing out of date); none when no such moment
    // comes.
    static std::optional<Date> nextChange(const DashboardInputs& inputs);

    // What keeps Corvane from reading Cursor's account while it cannot (the Cursor snapshot's
    // issue: "Cursor CLI is not installed" where the CLI that tells the account is missing). It is
    // the first step of Cursor's setup, since no Cursor hook is answered without the account: the
    // Overview's Cursor card and the Advanced page's Cursor setup both name it.
    static std::optional<std::string> cursorAccountStep(const CursorSnapshot& cursor);
    // An issue's detail as the pages show it: known Cursor texts reworded for the user, anything
    // else trimmed.
    static std::string cursorGuidance(std::string_view detail);
    // Where a continuation message stands: "Scheduled", "Sending", "Turn started", ...
    static std::string deliveryLabel(const ContinuationAction& action);
    // The display name of a chat by its reference (letter case ignored: by canonical form): the
    // first chat with it when named, else the first work target with it when named, else
    // "Untitled Cursor chat" for a Cursor chat or "Untitled Codex chat".
    static std::string chatName(const ConversationRef& thread, std::span<const CodexThreadState> chats,
                                std::span<const WorkTarget> targets);
    // The name every list gives a chat that has none: "Untitled Cursor chat" for a Cursor chat,
    // else "Untitled Codex chat".
    static std::string untitledChatName(const ConversationRef& thread);
    // Where the account's latest usage evidence stands against its budget's caps at `now`.
    static AccountUsageState accountUsageState(const AccountSummary& summary,
                                               const std::optional<AccountContext>& context, Date now);
    // The first moment after `now` at which accountUsageState may change by time alone: the usage
    // evidence becoming fresh or stale, or one of its windows resetting.
    static std::optional<Date> accountUsageChange(const AccountSummary& summary,
                                                  const std::optional<AccountContext>& context, Date now);

    friend bool operator==(const DashboardPresentation&, const DashboardPresentation&) = default;
};

} // namespace corvane
