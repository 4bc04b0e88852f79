// The driver's allowance read: the included allowance behind one desktop chat, given out only with
// proof, before and after the reading, that the chat is Cursor's selected local conversation with
// one empty composer on the qualified model route. That proof is recorded as the model admission
// that the delivery checks before it types and before it presses Send.
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Clock.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"

#include <algorithm>
#include <string>

namespace corvane {

namespace {

[[noreturn]] void holdAllowanceRead(std::string_view reason) {
    throw CodexQueueError::couldNotRun(std::string(reason));
}

} // namespace

WorkAllowance CursorDesktopDriver::readIncludedUsage(const CursorAccount& account,
                                                     const AgentTargetIdentity& target,
                                                     const CursorUsageQualification& qualification) {
    // A failed read leaves no admission behind, whatever an earlier read admitted.
    modelAdmission.reset();
    if (suspended || account.id != target.accountID || !isQualifiedVersion(account.desktopVersion) ||
        qualification.accountID != account.id || qualification.model != account.model ||
        qualification.desktopVersion != account.desktopVersion)
        holdAllowanceRead("Cursor desktop account or model qualification changed");

    const Target resolved = resolveTarget(target, true, false);
    const auto scope = composerScope(resolved.composer);
    if (!CursorDesktopModel::matches(installedVersion().value_or("unknown"), account.model, scope))
        holdAllowanceRead("Cursor's selected composer must expose the qualified Auto Balance route (" +
                          CursorDesktopModel::summary(scope.controls) + ")");

    WorkAllowance allowance =
        CursorNativeUsage(installation).read(account, qualification, platform_.clock.now());

    // Cursor and the user act while the snapshot is read: everything is proved again.
    const auto unchanged = [&] {
        if (suspended || !interactive() || !installation.verifyDesktopTarget(target))
            return false;
        const auto stored = installation.selectedDesktopConversation();
        if (!stored || text::lowercased(*stored) != target.conversationID)
            return false;
        if (targetWindow(target) != resolved.window || !selectionConfirmed(resolved.window, target))
            return false;
        return CursorDesktopModel::matches(installedVersion().value_or("unknown"), account.model,
                                           composerScope(resolved.composer));
    };
    if (!unchanged())
        holdAllowanceRead("Cursor desktop model or identity changed during allowance read");

    modelAdmission = ModelAdmission{target, account.model, allowance.observedAt};
    return allowance;
}

} // namespace corvane
