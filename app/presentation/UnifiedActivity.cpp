/*
 * Gathers records of four kinds into one list of uniform rows and sorts it by date. Each kind has
 * its own function that picks the row's id, source, texts and date, and `feed` calls them and does
 * the sorting. The id's prefix keeps rows of different kinds apart and also settles the order of
 * equal dates. The source texts serve both for display and for finding a source again from its
 * text.
 */
#include "app/presentation/UnifiedActivity.hpp"

#include "app/presentation/CountdownSummary.hpp"
#include "app/presentation/DashboardPresentation.hpp"
#include "app/presentation/ShownText.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/NativeSessionReference.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace corvane {
namespace {

using Source = UnifiedActivity::Source;

// In the order of the enumeration.
constexpr std::array<std::string_view, 6> sourceTexts{"Codex", "Cursor",    "Claude",
                                                      "Tasks", "Transfers", "ChatGPT"};

// Where a continuation message went: a Cursor chat, the product of a native session, or a Codex
// conversation, scoped or not.
Source sourceOfThread(const ConversationRef& thread) {
    // The visitor has one branch for each form a reference can take; only a native session needs a
    // further look, at its product.
    return thread.visit([](const CodexConversationReference&) { return Source::codex; },
                        [](const ScopedCodexThread&) { return Source::codex; },
                        [](const CursorTargetReference&) { return Source::cursor; },
                        [](const NativeSessionReference& session) {
                            switch (session.product) {
                            case AgentProduct::chatGPTWork:
                            case AgentProduct::chatGPTChat:
                                return Source::chatGPT;
                            case AgentProduct::claudeCode:
                                return Source::claude;
                            case AgentProduct::codex:
                            case AgentProduct::cursor:
                                return Source::codex;
                            }
                            // Reached only by a value that none of the cases names; the function
                            // still has to return a source.
                            return Source::codex;
                        });
}

std::string_view handoffPhaseLabel(HandoffPhase phase) {
    switch (phase) {
    case HandoffPhase::prepared:
        return "Prepared";
    case HandoffPhase::submitting:
        return "Sending";
    case HandoffPhase::accepted:
        return "Accepted";
    case HandoffPhase::started:
        return "Started";
    case HandoffPhase::uncertain:
        return "Needs review";
    case HandoffPhase::abandoned:
        return "Stopped";
    }
    // Reached only by a value outside the cases above, which then reads like the first phase.
    return "Prepared";
}

UnifiedActivity continuationRow(const ContinuationAction& action, std::span<const CodexThreadState> chats) {
    // The prefix is "codex-" for every continuation, also one whose source is Cursor, Claude or
    // ChatGPT. It tells the kind of record, so read the product from `source`, not from the id.
    return UnifiedActivity{
        .id = "codex-" + action.id.text(),
        .source = sourceOfThread(action.thread),
        .title = action.name ? *action.name : DashboardPresentation::chatName(action.thread, chats, {}),
        .outcome = DashboardPresentation::deliveryLabel(action),
        .date = action.date,
        .timeLabel = "Recorded",
        .detail = action.reason,
    };
}

UnifiedActivity transferRow(const HandoffRecord& handoff, const RoutingSnapshot& routing,
                            std::span<const CodexThreadState> chats) {
    // A transfer can name an account that the snapshot does not list; the row then falls back to a
    // general title.
    const auto account = std::ranges::find(routing.accounts, handoff.accountID, &AccountContext::id);
    return UnifiedActivity{
        .id = "transfer-" + handoff.id.text(),
        .source = Source::transfers,
        .title = account != routing.accounts.end() ? account->name : "Task transfer",
        .outcome = std::string(handoffPhaseLabel(handoff.phase)),
        .date = handoff.startedAt.value_or(handoff.date),
        .timeLabel = handoff.startedAt ? "Generation started" : "Prepared",
        .detail = DashboardPresentation::chatName(handoff.sourceThread, chats, {}) + " \u2192 " +
                  DashboardPresentation::chatName(handoff.destinationThread, chats, {}),
    };
}

} // namespace

std::string_view rawValue(UnifiedActivity::Source source) {
    // The enumerator's number is the index into sourceTexts, so a source that is added or moved
    // needs the same change in that array, or rows get another source's text.
    return sourceTexts[static_cast<std::size_t>(source)];
}

std::optional<UnifiedActivity::Source> activitySource(std::string_view text) {
    const auto found = std::ranges::find(sourceTexts, text);
    if (found == sourceTexts.end())
        return std::nullopt;
    // The reverse of rawValue: the position found becomes the enumerator. "Tasks" is at index 3,
    // which is Source::tasks. The comparison is exact, so "tasks" finds nothing.
    return static_cast<UnifiedActivity::Source>(found - sourceTexts.begin());
}

UnifiedActivity UnifiedActivity::entry(const ActivityEntry& entry, bool saved) {
    // Not const, because its three strings are moved into the row below; it must not be read after
    // that.
    CountdownSummary asked = CountdownSummary::of(entry);
    return UnifiedActivity{
        .id = "claude-" + entry.id.text(),
        .source = entry.agent == Agent::cursor ? Source::cursor : Source::claude,
        .title = std::move(asked.summary),
        .outcome = outcomeLabel(entry.outcome),
        .date = entry.date,
        .timeLabel = saved ? "Recorded" : "Not saved yet",
        .detail = shownText(entry.label),
        .more = std::move(asked.more),
        .wholeCommand = std::move(asked.wholeCommand),
    };
}

UnifiedActivity UnifiedActivity::run(const WorkRun& run, const WorkItem& item) {
    // `item.runs` must not be empty, as back() has no meaning then; `feed` meets this by passing
    // only runs taken from the item itself. The last run counts as the latest.
    const bool latest = run.id == item.runs.back().id;
    return UnifiedActivity{
        .id = "task-" + run.id.text(),
        .source = Source::tasks,
        .title = item.title,
        .outcome = latest ? std::string(label(item.state))
                          : "Earlier attempt \u00b7 " + std::string(label(run.delivery.state)),
        .date = run.delivery.submittedAt.value_or(run.delivery.date),
        .timeLabel = "Attempt began",
        .detail = item.reason + "\n" + (item.checkpoint ? item.checkpoint->completed : std::string()),
    };
}

std::vector<UnifiedActivity> UnifiedActivity::feed(std::span<const ContinuationAction> actions,
                                                   std::span<const ActivityEntry> entries,
                                                   std::span<const WorkItem> items,
                                                   std::span<const CodexThreadState> chats,
                                                   const std::optional<RoutingSnapshot>& routing,
                                                   const std::unordered_set<Uuid>& unsaved) {
    std::vector<UnifiedActivity> rows;
    for (const ContinuationAction& action : actions) {
        // Messages still unsent are left out, since the list tells what has happened rather than
        // what is planned.
        if (!isUnsent(action.state))
            rows.push_back(continuationRow(action, chats));
    }
    for (const ActivityEntry& each : entries)
        rows.push_back(entry(each, !unsaved.contains(each.id)));
    for (const WorkItem& item : items) {
        for (const WorkRun& each : item.runs)
            rows.push_back(run(each, item));
    }
    // Without a routing snapshot there are no transfer rows, and the other kinds are unaffected.
    if (routing) {
        for (const HandoffRecord& handoff : routing->handoffs)
            rows.push_back(transferRow(handoff, *routing, chats));
    }
    // std::ranges::sort does not keep the order of equal elements, so a steady list depends on
    // byRecency deciding equal dates by id.
    std::ranges::sort(rows, byRecency);
    return rows;
}

bool UnifiedActivity::byRecency(const UnifiedActivity& first, const UnifiedActivity& second) {
    // The dates compare with > and the ids with <: the later date comes first, and of two rows at
    // the same moment "claude-..." stands before "task-...". Two rows with equal date and id
    // compare false both ways, as a sort requires.
    if (first.date != second.date)
        return first.date > second.date;
    return first.id < second.id;
}

} // namespace corvane
