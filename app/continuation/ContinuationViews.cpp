#include "app/continuation/ContinuationViews.hpp"

#include "domain/text/collation/NameCollation.hpp"
#include "domain/work/ContinuationState.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace corvane {

bool ContinuationViews::isDispatching(const std::optional<WorkerSnapshot>& snapshot, bool commandInFlight) {
    if (commandInFlight)
        return true;
    return snapshot && std::ranges::any_of(snapshot->actions, [](const ContinuationAction& action) {
               return action.state == ContinuationState::dispatching;
           });
}

std::vector<ContinuationAction>
ContinuationViews::pendingActions(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<ContinuationAction> pending;
    if (!snapshot)
        return pending;
    std::ranges::copy_if(snapshot->actions, std::back_inserter(pending),
                         [](const ContinuationAction& action) { return isUnsent(action.state); });
    std::ranges::stable_sort(pending, {}, &ContinuationAction::due);
    return pending;
}

std::vector<ContinuationAction>
ContinuationViews::dispatchedActions(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<ContinuationAction> dispatched;
    if (!snapshot)
        return dispatched;
    std::ranges::copy_if(snapshot->actions, std::back_inserter(dispatched),
                         [](const ContinuationAction& action) { return !isUnsent(action.state); });
    return dispatched;
}

std::vector<CodexThreadState> ContinuationViews::chats(const std::optional<WorkerSnapshot>& snapshot) {
    std::vector<CodexThreadState> kept;
    if (!snapshot)
        return kept;
    std::unordered_set<std::string_view> seen;
    const auto keep = [&](const std::vector<CodexThreadState>& list) {
        for (const CodexThreadState& chat : list) {
            if (seen.insert(chat.id).second)
                kept.push_back(chat);
        }
    };
    if (snapshot->chats)
        keep(*snapshot->chats);
    if (snapshot->cursor)
        keep(snapshot->cursor->chats);
    const text::NameCollation& collation = text::NameCollation::user();
    const auto key = [](const CodexThreadState& chat) -> std::string_view {
        return chat.name ? std::string_view(*chat.name) : std::string_view(chat.id);
    };
    std::ranges::stable_sort(kept, [&](const CodexThreadState& first, const CodexThreadState& second) {
        return collation.compare(key(first), key(second)) < 0;
    });
    return kept;
}

std::string ContinuationViews::statusLine(const std::optional<WorkerSnapshot>& snapshot, bool connected,
                                          const std::optional<std::string>& monitorIssue) {
    if (connected && snapshot) {
        if (snapshot->configuration.paused)
            return "Paused";
        if (!snapshot->configuration.enabled)
            return "Automatic resumes are off";
        if (!snapshot->lastScan)
            return "Finding desktop chats…";
        return "Watching " + std::to_string(chats(snapshot).size()) + " desktop chats";
    }
    return monitorIssue.value_or("Starting Codex controller…");
}

} // namespace corvane
