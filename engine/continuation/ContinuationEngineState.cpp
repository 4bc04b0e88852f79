#include "engine/continuation/ContinuationEngineState.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

const std::string corvaneStoppingText = "Corvane is stopping";

} // namespace

ContinuationEngineState::ContinuationEngineState(ContinuationJournal journal, const AppPaths& paths,
                                                 const ContinuationConfiguration& initial,
                                                 const EngineFacilities& facilities)
    : store(std::move(journal), paths, initial, facilities.clock)
    , ids(facilities.ids) {}

bool ContinuationEngineState::ownsThread(std::string_view thread) const {
    return ownedThreads.contains(text::canonicalKey(thread));
}

void ContinuationEngineState::requireActive() const {
    if (!active)
        throw Refusal::unavailable(corvaneStoppingText);
}

bool ContinuationEngineState::workspaceBusy(const CodexThreadState& conversation,
                                            const Uuid& excluding) const {
    const auto overlap = [](const std::string& a, const std::string& b) {
        return WorkspaceOwnership::overlaps(a, b, platform::canonicalPath);
    };
    for (const CodexThreadState& other : activityChats) {
        if (!text::canonicallyEqual(other.id, conversation.id) && other.mayHaveActiveWork() &&
            (!conversation.workspace || !other.workspace ||
             overlap(*conversation.workspace, *other.workspace))) {
            return true;
        }
    }
    const WorkerSnapshot& value = store.value();
    for (const ContinuationAction& action : value.actions) {
        if (action.id == excluding || text::canonicallyEqual(action.thread.key(), conversation.id) ||
            !continuation::isPossibleContinuation(action)) {
            continue;
        }
        if (!conversation.workspace)
            return true;
        std::optional<std::string> workspace = action.workspace;
        if (!workspace && value.chats) {
            const auto chat = std::ranges::find_if(*value.chats, [&](const CodexThreadState& known) {
                return text::canonicallyEqual(known.id, action.thread.key());
            });
            if (chat != value.chats->end())
                workspace = chat->workspace;
        }
        if (!workspace || overlap(*conversation.workspace, *workspace))
            return true;
    }
    return false;
}

void ContinuationEngineState::cancelEnrolled() {
    if (ownedThreads.empty())
        return;
    const auto enrolled = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && ownsThread(action.thread.key());
    };
    for (const ContinuationAction& action : store.actionsWhere(enrolled))
        store.update(action, ContinuationState::cancelled, std::string(continuation::enrolledInQueue));
}

} // namespace corvane
