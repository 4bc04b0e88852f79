/*
 * Decides whether the workspace of a conversation about to receive a send is free. The caller
 * first takes the paths from comparedWorkspaces(), has their canonical forms made, then passes
 * these to workspaceBusy(). Both go through anyRival(), so they select rivals by the same rules;
 * chats or actions may still change between the two calls, and a path that appears meanwhile has
 * no canonical form.
 */
#include "engine/continuation/ChatActivity.hpp"

#include "domain/routing/WorkspaceOwnership.hpp"
#include "domain/text/Text.hpp"
#include "engine/continuation/ContinuationRules.hpp"

#include <algorithm>
#include <string_view>

namespace corvane {

bool ChatActivity::anyRival(const CodexThreadState& conversation, const Uuid& excluding,
                            const std::function<bool(const std::optional<std::string>&)>& rival) const {
    for (const CodexThreadState& other : chats_) {
        if (!other.id.isEquivalent(conversation.id) && other.mayHaveActiveWork() && rival(other.workspace))
            return true;
    }
    const WorkerSnapshot& value = state_.store().value();
    for (const ContinuationAction& action : value.actions) {
        if (action.id == excluding || action.thread.isEquivalent(conversation.id) ||
            !continuation::isPossibleContinuation(action)) {
            continue;
        }
        // An action that carries no workspace borrows that of its chat in the stored snapshot. If
        // that is missing too, the rival is still reported, with an absent workspace, and the
        // callback decides what this means.
        std::optional<std::string> workspace = action.workspace;
        if (!workspace && value.chats) {
            const auto chat = std::ranges::find_if(*value.chats, [&](const CodexThreadState& known) {
                return known.id.isEquivalent(action.thread);
            });
            if (chat != value.chats->end())
                workspace = chat->workspace;
        }
        if (rival(workspace))
            return true;
    }
    return false;
}

bool ChatActivity::workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding,
                                 const CanonicalWorkspaces& canonical) const {
    const auto canonicalOf = [&](const std::string& written) -> std::optional<std::string> {
        const auto found = canonical.find(written);
        return found == canonical.end() ? std::nullopt : std::optional(found->second);
    };
    const std::optional<std::string> own =
        conversation.workspace ? canonicalOf(*conversation.workspace) : std::nullopt;
    return anyRival(conversation, excluding, [&](const std::optional<std::string>& workspace) {
        // An unknown workspace on either side counts as a clash, but only once a rival exists:
        // with no other active chat or send, even a conversation without a workspace is not busy.
        if (!own || !workspace)
            return true;
        const std::optional<std::string> other = canonicalOf(*workspace);
        // Both are canonical already: the comparison reads no file.
        return !other || WorkspaceOwnership::overlaps(
                             *own, *other, [](std::string_view path) { return std::string(path); });
    });
}

std::vector<std::string> ChatActivity::comparedWorkspaces(const CodexThreadState& conversation,
                                                          const Uuid& excluding) const {
    std::vector<std::string> workspaces;
    // Without a workspace of its own the conversation clashes with whatever rival there is, so no
    // canonical form is needed.
    if (!conversation.workspace)
        return workspaces;
    workspaces.push_back(*conversation.workspace);
    anyRival(conversation, excluding, [&](const std::optional<std::string>& workspace) {
        if (workspace)
            workspaces.push_back(*workspace);
        // Answering false keeps the walk going through all rivals; true would end it at the first.
        // Duplicate paths stay in the list.
        return false;
    });
    return workspaces;
}

} // namespace corvane
