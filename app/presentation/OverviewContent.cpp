/*
 * Builds the overview page's values from one reading of the runtime, then answers what those
 * values say at a given time. make copies what the page needs and sets the pause and recovery
 * flags before it words the held actions, since that wording reads the flags. allowance and
 * nextChange work later from the stored content, with the time passed in. Both reach the accounts
 * through the same visitor, so the moments nextChange considers belong to the very rows allowance
 * lists.
 */
#include "app/presentation/OverviewContent.hpp"

#include "app/presentation/CountdownSummary.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/presentation/ShownText.hpp"
#include "app/presentation/settings/AccountCardPresentation.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/formats/LocaleNumber.hpp"

#include <algorithm>
#include <cstddef>

namespace corvane {

namespace {

// The deadline lives inside the Counting phase, so a prompt in another phase has none.
std::optional<ClockReading> countdownDeadline(const LivePrompt& prompt) {
    if (const auto* counting = std::get_if<promptPhase::Counting>(&prompt.phase))
        return counting->deadline;
    return std::nullopt;
}

// Each verified Codex account of the routing state, in summary order, with its context.
template <class Visit>
void visitAllowanceAccounts(const RoutingSnapshot& routing, Visit visit) {
    // Unverified accounts and those of other products are passed over here, for the rows and for
    // their next change alike.
    for (const AccountSummary& summary : routing.summaries()) {
        if (summary.verified && summary.product == AgentProduct::codex)
            visit(summary, AccountCardPresentation::accountContext(summary, routing));
    }
}

} // namespace

OverviewContent OverviewContent::make(const Sources& sources) {
    OverviewContent content{.presentation = sources.presentation};
    // Without a snapshot runtimeRouting stays empty, which later gives no allowance rows and no
    // account change moments.
    if (sources.snapshot)
        content.runtimeRouting = sources.snapshot->routing;
    // The summary lists only the actions shown, so the page costs the same however many wait.
    const ContinuationSummary worked =
        sources.summary ? ContinuationSummary{} : ContinuationSummary::of(sources.snapshot);
    // The reference may point to worked, so that local has to outlive every use of summary; when a
    // summary is given, worked is an empty one and costs no count.
    const ContinuationSummary& summary = sources.summary ? *sources.summary : worked;
    content.pending = summary.pending;
    content.morePending = summary.morePending;
    content.sent = summary.awaitingTurn;
    content.moreSent = summary.moreAwaitingTurn;
    for (const LivePrompt& prompt : sources.counting)
        content.countdowns.push_back(countdown(prompt));
    for (const LivePrompt& prompt : sources.needsYou)
        content.held.push_back(shownText(prompt.prompt.summary));
    // Clamped so that the iterator range stays inside the span: 2 activities give 2 entries, 10
    // give 3.
    const std::size_t recent = std::min(recentCount, sources.activity.size());
    content.recent.assign(sources.activity.begin(),
                          sources.activity.begin() + static_cast<std::ptrdiff_t>(recent));
    content.paused = sources.paused;
    content.recoveryEnabled = sources.settings.codexContinuationEnabled;
    content.cursorRecoveryEnabled = false;
    // Must follow the assignments of paused and the two recovery flags, which isHeld reads. A line
    // is added even when it is empty, so heldLines[i] always belongs to pending[i].
    for (const ContinuationAction& action : content.pending)
        content.heldLines.push_back(content.heldLine(action, sources.now));
    return content;
}

bool OverviewContent::isHeld(const ContinuationAction& action) const {
    if (paused)
        return true;
    // make leaves the Cursor flag false, so a Cursor retry is held even when Codex resumes are on.
    // A message without a failureID is held by a pause alone.
    const bool recovers = action.thread.isCursorTarget() ? cursorRecoveryEnabled : recoveryEnabled;
    return !recovers && action.failureID.has_value();
}

std::string OverviewContent::heldLine(const ContinuationAction& action, Date now) const {
    if (!isHeld(action))
        return {};
    // At the due moment itself the comparison is false, so an action due at 12:00 already reads
    // "was due" at 12:00.
    return now < action.due ? "Held \u00b7 original schedule" : "Held \u00b7 was due";
}

std::vector<OverviewAllowance> OverviewContent::allowance(Date now, const std::string& locale) const {
    std::vector<OverviewAllowance> rows;
    if (!runtimeRouting)
        return rows;
    visitAllowanceAccounts(
        *runtimeRouting, [&](const AccountSummary& summary, const std::optional<AccountContext>& context) {
            // The usage text depends on now, while the ceiling comes from the budget alone.
            rows.push_back({.id = summary.id,
                            .name = summary.name,
                            .usage = std::string(
                                displayText(DashboardPresentation::accountUsageState(summary, context, now))),
                            .ceiling = ceilingLine(summary.budget, locale)});
        });
    return rows;
}

// Gathers the earliest of three kinds of moment: countdown ticks, held actions falling due and
// account usage changes. Each test mirrors the code that words the line, so a change in that
// wording's use of time needs a matching change here.
std::optional<Date> OverviewContent::nextChange(const ClockReading& now) const {
    std::optional<Date> next;
    for (const DashboardCountdown& countdown : countdowns) {
        if (!countdown.deadline)
            continue;
        // The timer is computed from the full clock reading, but the wall date of the change is
        // what competes with the other moments.
        if (const auto change = nextSecondsLeftChange(*countdown.deadline, now))
            next = earliest(next, change->date);
    }
    for (const ContinuationAction& action : pending) {
        // The same comparison as in heldLine: the text flips exactly at due, and an action already
        // due or not held has no later flip.
        if (now.date < action.due && isHeld(action))
            next = earliest(next, action.due);
    }
    // The countdown and held moments found so far still count when there is no routing state.
    if (!runtimeRouting)
        return next;
    visitAllowanceAccounts(
        *runtimeRouting, [&](const AccountSummary& summary, const std::optional<AccountContext>& context) {
            next = earliest(next, DashboardPresentation::accountUsageChange(summary, context, now.date));
        });
    return next;
}

std::string OverviewContent::chatTitle(const ContinuationAction& action) {
    if (action.name)
        return *action.name;
    return DashboardPresentation::untitledChatName(action.thread);
}

bool OverviewContent::isRetry(const ContinuationAction& action) {
    return action.failureID.has_value();
}

std::string OverviewContent::cancelTitle(const ContinuationAction& action) {
    return isRetry(action) ? "Cancel retry" : "Cancel message";
}

OverviewContent::CancelQuestion OverviewContent::cancelQuestion(const ContinuationAction& action) {
    // Both questions open with this line, so the user sees which chat and time the answer
    // concerns.
    const std::string shown = chatTitle(action) + " · due " + shownDate(action.due) + "\n";
    // The confirming answer takes its words from cancelTitle, which keeps it equal to the cancel
    // control's own name.
    if (isRetry(action))
        return {.title = "Cancel this retry?",
                .message = shown + "Corvane will not resume this chat after its usage limit. Cancelling "
                                   "cannot be undone.",
                .action = cancelTitle(action),
                .keep = "Keep retry"};
    return {.title = "Cancel this scheduled message?",
            .message = shown + "The message is not sent. Cancelling cannot be undone.",
            .action = cancelTitle(action),
            .keep = "Keep message"};
}

// The title takes a copy of the summary, while the other two texts are moved out of the local
// value, which is not read afterwards.
DashboardCountdown OverviewContent::countdown(const LivePrompt& prompt) {
    CountdownSummary approved = CountdownSummary::of(prompt.prompt);
    return DashboardCountdown{.id = prompt.id(),
                              .title =
                                  std::string(displayName(prompt.prompt.agent)) + " · " + approved.summary,
                              .deadline = countdownDeadline(prompt),
                              .more = std::move(approved.more),
                              .wholeCommand = std::move(approved.wholeCommand)};
}

std::string OverviewContent::ceilingLine(const AccountBudget& budget, const std::string& locale) {
    // A line that ends in nothing reads as a value left out.
    if (budget.caps.empty())
        return "No ceiling set yet";
    std::string line = "Ceiling ";
    // Puts the separator before every cap but the first, so the line never ends in a comma.
    bool first = true;
    for (const AllowanceCap& cap : budget.caps) {
        if (!first)
            line += ", ";
        first = false;
        line += text::localeNumber(cap.percent, {}, locale) + "%";
        // Only a window exactly equal to weeklyMinutes reads as weekly; one of 300 minutes at 50
        // percent gives "50% included".
        line += cap.durationMinutes == AllowanceCap::weeklyMinutes ? " weekly only" : " included";
    }
    return line;
}

// The count is worded as given, zero included, so whether the line is shown is up to the caller.
std::string OverviewContent::moreText(std::size_t count) {
    return "and " + text::decimalCount(count) + " more";
}

} // namespace corvane
