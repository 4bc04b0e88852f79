#include "engine/continuation/ContinuationEngineState.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationReasons.hpp"
#include "engine/continuation/ContinuationRules.hpp"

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

bool ContinuationEngineState::ownsThread(const ConversationRef& thread) const {
    return ownedThreads.contains(thread.equivalenceForm().key());
}

void ContinuationEngineState::requireActive() const {
    if (!active)
        throw Refusal::unavailable(corvaneStoppingText);
}

bool ContinuationEngineState::anyRival(
    const CodexThreadState& conversation, const Uuid& excluding,
    const std::function<bool(const std::optional<std::string>&)>& rival) const {
    for (const CodexThreadState& other : activityChats) {
        if (!text::canonicallyEqual(other.id, conversation.id) && other.mayHaveActiveWork() &&
            rival(other.workspace))
            return true;
    }
    const WorkerSnapshot& value = store.value();
    for (const ContinuationAction& action : value.actions) {
        if (action.id == excluding || text::canonicallyEqual(action.thread.key(), conversation.id) ||
            !continuation::isPossibleContinuation(action)) {
            continue;
        }
        std::optional<std::string> workspace = action.workspace;
        if (!workspace && value.chats) {
            const auto chat = std::ranges::find_if(*value.chats, [&](const CodexThreadState& known) {
                return text::canonicallyEqual(known.id, action.thread.key());
            });
            if (chat != value.chats->end())
                workspace = chat->workspace;
        }
        if (rival(workspace))
            return true;
    }
    return false;
}

bool ContinuationEngineState::workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding,
                                            const CanonicalWorkspaces& canonical) const {
    const auto canonicalOf = [&](const std::string& written) -> std::optional<std::string> {
        const auto found = canonical.find(written);
        return found == canonical.end() ? std::nullopt : std::optional(found->second);
    };
    const std::optional<std::string> own =
        conversation.workspace ? canonicalOf(*conversation.workspace) : std::nullopt;
    return anyRival(conversation, excluding, [&](const std::optional<std::string>& workspace) {
        if (!own || !workspace)
            return true;
        const std::optional<std::string> other = canonicalOf(*workspace);
        // Both are canonical already: the comparison reads no file.
        return !other || WorkspaceOwnership::overlaps(
                             *own, *other, [](std::string_view path) { return std::string(path); });
    });
}

std::vector<std::string> ContinuationEngineState::comparedWorkspaces(const CodexThreadState& conversation,
                                                                     const Uuid& excluding) const {
    std::vector<std::string> workspaces;
    if (!conversation.workspace)
        return workspaces;
    workspaces.push_back(*conversation.workspace);
    anyRival(conversation, excluding, [&](const std::optional<std::string>& workspace) {
        if (workspace)
            workspaces.push_back(*workspace);
        return false;
    });
    return workspaces;
}

void ContinuationEngineState::cancelEnrolled() {
    if (ownedThreads.empty())
        return;
    const auto enrolled = [this](const ContinuationAction& action) {
        return isUnsent(action.state) && ownsThread(action.thread);
    };
    for (const ContinuationAction& action : store.actionsWhere(enrolled))
        store.update(action, ContinuationState::cancelled, std::string(continuation::enrolledInQueue));
}

} // namespace corvane
