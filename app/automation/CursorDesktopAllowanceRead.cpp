/*
 * Reads an account's allowance between two proofs of the same desktop state. The chat's window and
 * composer are resolved first, the usage snapshot is read next, and the resolved pair is then
 * compared with what Cursor shows by that time. The result also goes into the shared driver state
 * as a model admission, written as the last step before returning.
 */
#include "app/automation/CursorDesktopAllowanceRead.hpp"

#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Text.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"

#include <string>

namespace corvane {

CursorDesktopAllowanceRead::CursorDesktopAllowanceRead(CursorDesktopDriverState& state,
                                                       const CursorTargetResolver& targets)
    : state_(state)
    , targets_(targets) {}

WorkAllowance CursorDesktopAllowanceRead::read(const CursorAccount& account,
                                               const AgentTargetIdentity& target,
                                               const CursorUsageQualification& qualification) {
    // A failed read leaves no admission behind, whatever an earlier read admitted.
    state_.modelAdmission.reset();
    // The three arguments must describe one another: the same account, model and desktop version.
    // The version actually installed is a separate matter, checked against the composer's controls
    // further down.
    if (state_.suspended || account.id != target.accountID ||
        !CursorDesktopControls::isQualifiedVersion(account.desktopVersion) ||
        qualification.accountID != account.id || qualification.model != account.model ||
        qualification.desktopVersion != account.desktopVersion)
        holdDesktopStep("Cursor desktop account or model qualification changed");

    const CursorTargetResolver::Target resolved = targets_.resolveTarget(target, true, false);
    const auto scope = targets_.composerScope(resolved.composer);
    if (!CursorDesktopModel::matches(state_.installedVersion().value_or("unknown"), account.model, scope))
        holdDesktopStep("Cursor's selected composer must expose the qualified Auto Balance route (" +
                        CursorDesktopModel::summary(scope.controls) + ")");

    const CursorInstallation& installation = state_.installation;
    WorkAllowance allowance =
        CursorNativeUsage(installation).read(account, qualification, state_.platform.clock.now());

    // Cursor and the user act while the snapshot is read: everything is proved again.
    const auto unchanged = [&] {
        if (state_.suspended || !state_.interactive() || !installation.verifyDesktopTarget(target))
            return false;
        const auto stored = installation.selectedDesktopConversation();
        // The stored id is lowercased and the target's is not, so a target must already carry its
        // conversation id in lowercase to match.
        if (!stored || text::lowercased(*stored) != target.conversationID)
            return false;
        // The window is compared with the one resolved before the read, so a chat that has moved
        // to another window fails even if it is correctly selected there.
        if (targets_.targetWindow(target) != resolved.window ||
            !targets_.selectionConfirmed(resolved.window, target))
            return false;
        return targets_.composerMatches(resolved.composer, account.model);
    };
    if (!unchanged())
        holdDesktopStep("Cursor desktop model or identity changed during allowance read");

    // The admission takes the allowance's own observation time, not a new clock reading, so the
    // time spent on the second proof does not make it look fresher.
    state_.modelAdmission = CursorModelAdmission{target, account.model, allowance.observedAt};
    return allowance;
}

} // namespace corvane
