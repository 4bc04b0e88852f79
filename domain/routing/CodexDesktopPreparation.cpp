/*
 * Creates the receipt for a staged desktop chat and later decides whether an observed conversation
 * is that chat. The account's identifying details are copied into the receipt, and the check
 * compares against those copies instead of the account itself. It is a chain of rejections that
 * runs from the receipt through identity and workspace to the reply and the prompt. It changes
 * nothing, so recording the staged id is left to the caller.
 */
#include "domain/routing/CodexDesktopPreparation.hpp"

#include "domain/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

CodexDesktopPreparation CodexDesktopPreparation::make(const Uuid& id, const AccountContext& account,
                                                      std::string_view workspace, std::string fingerprint,
                                                      std::string appVersion,
                                                      std::vector<std::string> baselineConversationIDs,
                                                      Date date, const PathCanonicaliser& canonical) {
    // `openedAt` is left empty, so a fresh receipt accepts nothing until it is set.
    return CodexDesktopPreparation{.id = id,
                                   .accountID = account.id,
                                   .nativeAccountID = account.nativeAccountID,
                                   .home = account.dataRoot,
                                   .owner = account.owner,
                                   .executable = account.executable,
                                   .workspace = canonical(workspace),
                                   .fingerprint = std::move(fingerprint),
                                   .appVersion = std::move(appVersion),
                                   .date = date,
                                   .baselineConversationIDs = std::move(baselineConversationIDs)};
}

bool CodexDesktopPreparation::accepts(const CodexWorkState& state, bool nativeStopped, Date now) const {
    using text::canonicallyEqual;
    // The receipt: opened, not yet staged, and made no later than now.
    if (!nativeStopped || stagedConversationID || !openedAt)
        return false;
    // The sign test alone would let NaN and positive infinity through, hence the finite test
    // before it.
    const double age = now.secondsSince(date);
    if (!std::isfinite(age) || age < 0)
        return false;

    // The conversation: a settled, known Codex desktop conversation of this account.
    const CodexThreadState& thread = state.thread;
    if (state.phase != CodexWorkState::Phase::completed || !thread.known)
        return false;
    if (!thread.identity)
        return false;
    const AgentTargetIdentity& identity = *thread.identity;
    if (identity.provider != AgentProvider::codex || identity.surface != AgentExecutionSurface::desktop)
        return false;
    if (!canonicallyEqual(identity.accountID, nativeAccountID) ||
        !canonicallyEqual(identity.dataRoot, home) || identity.owner != owner ||
        !canonicallyEqual(identity.executable, executable)) {
        return false;
    }
    // Checked besides the native account id, because several local contexts can reach the same
    // account.
    if (thread.accountContextID != accountID)
        return false;

    // In this workspace, and new since the preparation.
    if (!canonicallyEqual(identity.workspace, workspace))
        return false;
    // The workspace must match twice, in the identity and in the work state, and an absent one
    // counts as a mismatch. Both are compared with the canonical path stored by `make`.
    if (!state.workspace || !canonicallyEqual(*state.workspace, workspace))
        return false;
    if (!Uuid::parse(identity.conversationID))
        return false;
    if (std::ranges::any_of(baselineConversationIDs, [&](const std::string& baseline) {
            return canonicallyEqual(baseline, identity.conversationID);
        })) {
        return false;
    }

    // It answered the staging prompt, which its latest turn carries.
    if (!state.finalResponse || !canonicallyEqual(text::trimmed(*state.finalResponse), reply))
        return false;
    if (!thread.latestTurn || thread.messages.empty())
        return false;
    // With `date` at 100 s, a message started at 99 s still counts and one at 98.9 s does not. A
    // message without a start time never matches.
    const Date earliest = date.advanced(-1);
    return std::ranges::any_of(thread.messages, [&](const CodexObservedMessage& observed) {
        return canonicallyEqual(observed.turn, *thread.latestTurn) &&
               canonicallyEqual(observed.text, message) && observed.startedAt &&
               *observed.startedAt >= earliest && *observed.startedAt <= now;
    });
}

} // namespace corvane
