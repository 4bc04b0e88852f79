#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/core/Date.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkItem.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvane {

// One row of the dashboard's single list of what happened: a continuation message, a finished
// permission prompt, an attempt of a queued task or a task transfer between accounts.
struct UnifiedActivity {
    enum class Source { codex, cursor, claude, tasks, transfers, chatGPT };

    std::string id; // "codex-", "claude-", "task-" or "transfer-" and the record's UUID, upper case
    Source source = Source::codex;
    std::string title;
    std::string outcome;
    Date date;
    std::string timeLabel; // the word before the time: "Recorded", "Attempt began", ...
    std::string detail;
    // Of a finished prompt: what its summary leaves out ("+3 more lines", as the countdown said
    // it), and the whole command as it is shown for review (CountdownSummary::wholeCommandText);
    // both empty when the summary leaves out nothing.
    std::string more{};
    std::string wholeCommand{};

    // The row of a finished permission prompt, its texts shown as shownText shows agent text;
    // one the activity log does not hold yet says so instead of when it was recorded.
    static UnifiedActivity entry(const ActivityEntry& entry, bool saved = true);
    // The row of one attempt of a queued task.
    static UnifiedActivity run(const WorkRun& run, const WorkItem& item);

    // Every continuation message no longer unsent, every finished prompt (those whose ids are
    // `unsaved` shown as not saved), every attempt of the items and every transfer of the routing
    // snapshot, newest first.
    static std::vector<UnifiedActivity>
    feed(std::span<const ContinuationAction> actions, std::span<const ActivityEntry> entries,
         std::span<const WorkItem> items, std::span<const CodexThreadState> chats,
         const std::optional<RoutingSnapshot>& routing, const std::unordered_set<Uuid>& unsaved = {});

    // Newest first; on equal dates the smaller id, in plain character order.
    static bool byRecency(const UnifiedActivity& first, const UnifiedActivity& second);

    friend bool operator==(const UnifiedActivity&, const UnifiedActivity&) = default;
};

// The source's display text and filter value: "Codex", "Cursor", "Claude", "Tasks", "Transfers"
// or "ChatGPT".
std::string_view rawValue(UnifiedActivity::Source source);
// The source with exactly that display text; none for any other text.
std::optional<UnifiedActivity::Source> activitySource(std::string_view rawValue);

} // namespace corvane
