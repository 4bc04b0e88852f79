/*
 * Works out the dashboard's problem cards, one status line for each product and the overall state
 * from a single set of inputs. The inputs are first gathered into a reading that settles the facts
 * several rules share; the cards are built from it, and the Codex and Cursor lines and the state
 * then depend on those cards. Within each step the rules are tried in order of precedence and the
 * first that applies decides, so moving a check changes what the user sees. Nothing is remembered
 * between calls, and time enters only through the inputs.
 */
#include "app/presentation/DashboardPresentation.hpp"

#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/text/NumberText.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

// A scan older than this, strictly, makes the Codex status out of date.
constexpr double staleScanSeconds = 30;

DashboardIssue dashboardIssue(std::string id, std::string title, std::string detail, DashboardRoute route,
                              std::string actionTitle) {
    return DashboardIssue{std::move(id), std::move(title), std::move(detail), route, std::move(actionTitle)};
}

std::string countdownText(std::int64_t count) {
    return std::to_string(count) + " approval countdown" + (count == 1 ? "" : "s");
}

// The Cursor detail to show as a setup issue, the next step of Cursor's setup: the account's step
// before any, then the first capability still missing; none once desktop approvals are
// qualified. Where Cursor's desktop window cannot be read, its approvals are no capability to set
// up.
std::optional<std::string> cursorDetail(const CursorSnapshot& cursor, const PlatformReach& reach) {
    // The account comes first: while its step is pending, missing hooks or desktop approvals are
    // not mentioned.
    if (std::optional<std::string> account = DashboardPresentation::cursorAccountStep(cursor))
        return account;
    if (!cursor.hooks.qualified)
        return cursor.hooks.reason;
    if (!reach.desktopControls)
        return std::nullopt;
    // No record of desktop approvals at all has no reason to quote, so a fixed text stands in for
    // it; a record that is not qualified gives its own reason below.
    if (!cursor.desktopApprovals)
        return "Cursor Desktop approval setup required";
    if (cursor.desktopApprovals->qualified)
        return std::nullopt;
    return cursor.desktopApprovals->reason;
}

// The facts of the inputs that several rules read.
struct DashboardReading {
    // Members are initialised in the order of their declaration, and this list relies on it:
    // snapshot is read by snapshotOrNone(), worked must exist before summary can refer into it,
    // and claudeScreens and queue feed the flags after them. The reading keeps references and
    // pointers to the inputs, so it must not outlive them.
    explicit DashboardReading(const DashboardInputs& inputs)
        : in(inputs)
        , snapshot(inputs.snapshot)
        , summary(inputs.summary ? *inputs.summary
                                 : worked.emplace(ContinuationSummary::of(snapshotOrNone())))
        , queue(inputs.workQueueState ? &*inputs.workQueueState : nullptr)
        , claudeScreens(inputs.settings.iTermScreensEnabled && inputs.reach.terminalScreens)
        , claudeCoverage(claudeScreens || inputs.settings.hooksEnabled)
        , claudeHookMissing(inputs.settings.hooksEnabled && inputs.claudeHook &&
                            *inputs.claudeHook != ClaudeHookInstaller::State::installed)
        , queueEnabled(queue != nullptr && queue->configuration.enabled) {}

    // A result that is not null also proves that snapshot is not null, which issuesOf relies on
    // when it reads desktopAvailable.
    const CursorSnapshot* cursor() const {
        return snapshot && snapshot->cursor ? &*snapshot->cursor : nullptr;
    }
    std::optional<Date> lastScan() const { return snapshot ? snapshot->lastScan : std::nullopt; }

    // The empty snapshot is static because a reference to it is returned; a plain local would be
    // gone by then.
    const WorkerSnapshot& snapshotOrNone() const {
        static const WorkerSnapshot none;
        return snapshot ? *snapshot : none;
    }

    const DashboardInputs& in;
    const WorkerSnapshot* snapshot;
    // Must stay declared before summary. As summary may refer to the value held here, a copied
    // reading would still point into the one it was copied from.
    std::optional<ContinuationSummary> worked; // the summary, when the inputs give none
    const ContinuationSummary& summary;
    const WorkQueueSnapshot* queue;
    bool claudeScreens; // iTerm2's sessions are read: switched on, and possible here
    bool claudeCoverage;
    // The hook is switched on, but Claude Code's settings do not hold Corvane's current one.
    bool claudeHookMissing;
    bool queueEnabled;
};

std::vector<DashboardIssue> issuesOf(const DashboardReading& reading) {
    const DashboardInputs& in = reading.in;
    std::vector<DashboardIssue> issues;
    // A monitor issue rules out the stale card, even when Codex and the queue are both off and no
    // card is added for it. The age test is strict: a scan exactly 30 seconds old is still
    // current. Being paused, stopping or disconnected also holds the stale card back.
    if (in.monitorIssue) {
        if (in.settings.codexContinuationEnabled || reading.queueEnabled)
            issues.push_back(dashboardIssue("codex", "Codex needs attention", *in.monitorIssue,
                                            DashboardRoute::advanced, "Review"));
    } else if (const auto lastScan = reading.lastScan(); in.connected && !in.stopping && !in.paused &&
                                                         in.settings.codexContinuationEnabled && lastScan &&
                                                         in.now.secondsSince(*lastScan) > staleScanSeconds) {
        issues.push_back(dashboardIssue("stale", "Codex status is out of date",
                                        "The last successful scan was more than 30 seconds ago.",
                                        DashboardRoute::advanced, "Review"));
    }
    if (reading.summary.startUnconfirmed) {
        issues.push_back(
            dashboardIssue("delivery", "A message needs review",
                           "Its start has not been confirmed. Check Activity before sending again.",
                           DashboardRoute::activity, "Review"));
    }
    // This does not exclude the next check: a storage problem and an active task that needs review
    // give a card each.
    if (reading.queue && reading.queue->issue)
        issues.push_back(dashboardIssue("storage", "Task storage needs attention", *reading.queue->issue,
                                        DashboardRoute::tasks, "Review"));
    if (const WorkItem* active = reading.queue ? reading.queue->active() : nullptr;
        active && active->state == WorkState::needsReview)
        issues.push_back(
            dashboardIssue("task", active->title, active->reason, DashboardRoute::tasks, "Review"));
    // At most one Cursor card is added. An unavailable desktop takes the place of any setup step,
    // and an unknown availability is not equal to false, so it counts as no problem.
    if (const CursorSnapshot* cursor = reading.cursor(); cursor && in.settings.cursorApprovalsEnabled) {
        const std::optional<std::string> detail = cursorDetail(*cursor, in.reach);
        if (reading.snapshot->desktopAvailable == false)
            issues.push_back(
                dashboardIssue("cursor-desktop", "Desktop unavailable",
                               std::string(platformText("Return to this Mac account and unlock it. Existing "
                                                        "work and qualification records are retained.")),
                               DashboardRoute::advanced, "View desktop setup"));
        else if (detail)
            issues.push_back(dashboardIssue("cursor", "Setup required for Cursor", *detail,
                                            DashboardRoute::advanced, "Set up Cursor"));
    }
    // A missing hook implies that hooks are enabled, which is enough for coverage, so that card is
    // not lost inside this block. Its text takes the title of the hook row's first button, so
    // hookRow must give at least one button for every state other than installed.
    if (reading.claudeCoverage) {
        // Source problems are held back until Claude Code has a prompt counting or waiting, or
        // some activity.
        if (in.claudeCounting > 0 || in.claudeWaiting > 0 || in.claudeActivity) {
            // Advances only for problems that get a card, so the ids run "claude-0", "claude-1"
            // without gaps, whatever sources were skipped.
            std::size_t index = 0;
            for (const SourceProblem& problem : in.sourceProblems) {
                if (in.reach.runs(problem.source))
                    issues.push_back(dashboardIssue("claude-" + std::to_string(index++),
                                                    "Claude coverage needs setup", problem.text,
                                                    DashboardRoute::settings, "Review"));
            }
        }
        if (in.scriptRunning)
            issues.push_back(dashboardIssue("old-script", "Another approval tool is running",
                                            "Corvane is observing iTerm2 to avoid answering twice.",
                                            DashboardRoute::settings, "Review"));
        // Until Claude Code's settings hold the hook, its prompts never reach Corvane.
        if (reading.claudeHookMissing)
            issues.push_back(dashboardIssue(
                "claude-hook", "Claude Code's hook is not set up",
                "Claude Code asks Corvane about its prompts once the hook is in its settings: "
                "App \u203a Advanced \u203a Claude Code setup \u203a Local terminal coverage \u203a " +
                    ClaudeSetupPresentation::hookRow(*in.claudeHook).buttons.front().title,
                DashboardRoute::advanced, "Set up Claude Code"));
    }
    return issues;
}

// The exact form compares the whole id. The other form takes a family: the prefix "claude-" would
// match "claude-0" as well as "claude-hook".
bool hasIssue(const std::vector<DashboardIssue>& issues, std::string_view prefix, bool exact) {
    return std::ranges::any_of(issues, [&](const DashboardIssue& each) {
        return exact ? each.id == prefix : std::string_view(each.id).starts_with(prefix);
    });
}

// What every product's line says before its own work: "Off" while the user has the product
// switched off, and "Paused" while automation is paused, since then none of its prompts is
// answered (each is left for the user: "Left for you — Paused") and none of its messages is
// sent. A trouble of the product's own that the pause does not hide comes between the two. None
// while the product runs.
std::optional<std::string> standingLine(bool switchedOn, bool paused,
                                        std::optional<std::string> trouble = std::nullopt) {
    // The switch is tested before the trouble, so a product that is off reads "Off" even while a
    // card about it is listed.
    if (!switchedOn)
        return "Off";
    if (trouble)
        return trouble;
    if (paused)
        return "Paused";
    return std::nullopt;
}

std::string codexLine(const DashboardReading& reading, const std::vector<DashboardIssue>& issues) {
    const DashboardInputs& in = reading.in;
    // Read from the cards so that the line and the list agree. Only the monitor's card can appear
    // during a pause, and it then shows here in place of "Paused".
    const bool attention = hasIssue(issues, "codex", true) || hasIssue(issues, "stale", true);
    if (auto standing =
            standingLine(in.settings.codexContinuationEnabled, in.paused,
                         attention ? std::optional<std::string>("Needs attention") : std::nullopt))
        return *std::move(standing);
    if (!in.connected)
        return "Connecting\u2026";
    // Once past this check the snapshot exists, since lastScan() is empty without one; the access
    // to its chats below depends on that.
    if (!reading.lastScan())
        return "Finding chats\u2026";
    const auto& chats = reading.snapshot->chats;
    // Cursor conversations in the same list are left out of the Codex count, and a missing list
    // counts as 0.
    const auto watched =
        chats ? std::ranges::count_if(*chats,
                                      [](const CodexThreadState& chat) { return !chat.id.isCursorTarget(); })
              : 0;
    return "Watching " + text::countOf(static_cast<std::size_t>(watched), "chat", "chats");
}

std::string cursorLine(const DashboardReading& reading, const std::vector<DashboardIssue>& issues) {
    const DashboardInputs& in = reading.in;
    if (auto standing = standingLine(in.settings.cursorApprovalsEnabled, in.paused))
        return *std::move(standing);
    // Live prompts come before setup problems: a running countdown is shown even while a Cursor
    // card is listed.
    if (in.cursorCounting > 0)
        return countdownText(in.cursorCounting);
    if (in.cursorWaiting > 0)
        return "Waiting for you";
    // The prefix covers both "cursor" and "cursor-desktop". Since at most one of them is ever
    // added, the first match is the only one.
    const auto cursorIssue = std::ranges::find_if(
        issues, [](const DashboardIssue& each) { return std::string_view(each.id).starts_with("cursor"); });
    if (cursorIssue != issues.end())
        return cursorIssue->title;
    const CursorSnapshot* cursor = reading.cursor();
    if (!cursor || !cursor->lastScan)
        return "Connecting\u2026";
    // Only chats marked as known are counted, so the number can be smaller than the list.
    const auto known = std::ranges::count_if(cursor->chats, &CodexThreadState::known);
    return text::countOf(static_cast<std::size_t>(known), "local chat", "local chats");
}

std::string claudeLine(const DashboardReading& reading) {
    const DashboardInputs& in = reading.in;
    if (auto standing = standingLine(reading.claudeCoverage, in.paused))
        return *std::move(standing);
    if (in.claudeCounting > 0)
        return countdownText(in.claudeCounting);
    if (in.claudeWaiting > 0)
        return "Waiting for you";
    // A hook whose state has not been read yet is not counted as missing, so the line names the
    // local terminals until the state says otherwise.
    if (in.settings.hooksEnabled && !reading.claudeHookMissing)
        return reading.claudeScreens ? "Local + SSH" : "Local terminals";
    if (reading.claudeScreens)
        return "iTerm2 + SSH";
    // Reached only with hooks enabled, the hook missing and no iTerm2 screens to fall back on;
    // with none of the routes switched on, the line was already "Off".
    return "Hook not set up";
}

// The order sets the precedence. Stopping and paused hide everything else, and a single card or
// waiting prompt outranks running work: with one countdown and one card the state is attention,
// not working.
DashboardState stateOf(const DashboardReading& reading, const std::vector<DashboardIssue>& issues) {
    const DashboardInputs& in = reading.in;
    if (in.stopping)
        return DashboardState::stopping;
    if (in.paused)
        return DashboardState::paused;
    if (!issues.empty() || in.claudeWaiting > 0 || in.cursorWaiting > 0)
        return DashboardState::attention;
    // Work under way is a countdown, a message awaiting its turn or an active queue item. Messages
    // that are merely pending come next and give the waiting state.
    if (in.claudeCounting > 0 || in.cursorCounting > 0 || !reading.summary.awaitingTurn.empty() ||
        (reading.queue && reading.queue->active()))
        return DashboardState::working;
    if (!reading.summary.pending.empty())
        return DashboardState::waiting;
    // While Codex continuation is on, it alone decides between ready and starting: until it is
    // connected and has a scan, the state is starting even if Claude Code or Cursor could already
    // work.
    if (in.settings.codexContinuationEnabled)
        return in.connected && reading.lastScan() ? DashboardState::ready : DashboardState::starting;
    if (reading.claudeCoverage || in.settings.cursorApprovalsEnabled || reading.queueEnabled)
        return DashboardState::ready;
    return DashboardState::off;
}

} // namespace

DashboardPresentation DashboardPresentation::make(const DashboardInputs& inputs) {
    const DashboardReading reading(inputs);
    DashboardPresentation presentation;
    // Must come first, because the Codex and Cursor lines and the state all read the finished
    // cards.
    presentation.issues = issuesOf(reading);
    presentation.codex = codexLine(reading, presentation.issues);
    presentation.cursor = cursorLine(reading, presentation.issues);
    presentation.claude = claudeLine(reading);
    presentation.state = stateOf(reading, presentation.issues);
    return presentation;
}

// With a known account there is no step. Without one, the step is the issue the snapshot reports,
// and cursorDetail goes on to the hooks when there is none.
std::optional<std::string> DashboardPresentation::cursorAccountStep(const CursorSnapshot& cursor) {
    if (cursor.accountID)
        return std::nullopt;
    return cursor.issue;
}

// Gives the moment the last scan reaches the stale limit: a scan at 12:00:00 gives 12:00:30. The
// settings and the pause are not looked at, so the moment may pass without any card appearing.
std::optional<Date> DashboardPresentation::nextChange(const DashboardInputs& inputs) {
    const std::optional<Date> lastScan = inputs.snapshot ? inputs.snapshot->lastScan : std::nullopt;
    if (!lastScan)
        return std::nullopt;
    const Date outOfDate = lastScan->advanced(staleScanSeconds);
    // Only a moment still ahead is returned, so an old scan does not keep giving a time that has
    // passed.
    if (outOfDate <= inputs.now)
        return std::nullopt;
    return outOfDate;
}

} // namespace corvane
