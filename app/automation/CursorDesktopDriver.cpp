/*
 * Builds the parts that work on Cursor's desktop app around one shared state and hands each
 * request to the part responsible for it. The parts refer to that state and to one another, so a
 * pause set here is seen by a delivery already under way at its next check. Only the pause and the
 * accessibility setup are carried out here.
 */
#include "app/automation/CursorDesktopDriver.hpp"

#include "platform/accessibility/Accessibility.hpp"
#include "platform/workspace/Workspace.hpp"

#include <utility>

namespace corvane {

// Members are built in the order the header declares them, which this list follows. state_ must
// come first because elements_ reads state_.platform, and the parts hold references into this
// object, so it must stay where it was built.
CursorDesktopDriver::CursorDesktopDriver(asio::any_io_executor main, asio::any_io_executor pool,
                                         CursorDesktopPlatform platform,
                                         CursorDesktopDriverState::RecordedDraft recordedDraft,
                                         CursorInstallation installation)
    : main_(std::move(main))
    , state_(std::move(pool), std::move(platform), std::move(recordedDraft), std::move(installation))
    , elements_(state_.platform.accessibility)
    , windows_(state_, elements_)
    , diagnostics_(state_, elements_)
    , targets_(state_, elements_, diagnostics_)
    , delivery_(state_, elements_, diagnostics_, targets_)
    , allowance_(state_, targets_)
    , usageRefresh_(state_, elements_, windows_)
    , creator_(state_, elements_, targets_)
    , page_(state_, elements_, diagnostics_, targets_)
    , localSetup_(state_, elements_, windows_, targets_, page_)
    , creationProbe_(state_, elements_, targets_, page_, localSetup_) {}

// Resuming does not bring the admission back. Each suspending call raises the generation, even
// when already suspended: suspend, suspend, resume takes it from 0 to 2. Comparing generations
// thus reveals a pause that began and ended between two looks at the flag.
void CursorDesktopDriver::setSuspended(bool suspended) {
    state_.suspended = suspended;
    if (!suspended)
        return;
    state_.modelAdmission.reset();
    ++state_.suspensionGeneration;
}

asio::awaitable<void> CursorDesktopDriver::refreshIncludedUsage(CursorAccount account,
                                                                CursorUsageQualification qualification,
                                                                bool manual) {
    return usageRefresh_.run(std::move(account), std::move(qualification), manual);
}

WorkAllowance CursorDesktopDriver::readIncludedUsage(const CursorAccount& account,
                                                     const AgentTargetIdentity& target,
                                                     const CursorUsageQualification& qualification) {
    return allowance_.read(account, target, qualification);
}

AgentCapability CursorDesktopDriver::preflight(const AgentTargetIdentity& target) const {
    return delivery_.preflight(target);
}

// Not a coroutine itself: it returns the part's awaitable, which starts only when awaited. The
// driver must outlive it, since the work runs on a member.
asio::awaitable<void> CursorDesktopDriver::deliver(AgentTargetIdentity target, std::string text,
                                                   std::optional<Date> usageDeadline) {
    return delivery_.deliver(std::move(target), std::move(text), usageDeadline);
}

asio::awaitable<AgentTargetIdentity> CursorDesktopDriver::createChat(CursorDesktopPreparation preparation,
                                                                     std::uint64_t generation,
                                                                     std::shared_ptr<bool> pressed) {
    return creator_.create(std::move(preparation), generation, std::move(pressed));
}

asio::awaitable<AgentCapability>
CursorDesktopDriver::inspectCreation(AgentTargetIdentity identity, bool reserved,
                                     std::optional<CursorDesktopCreation::SetupAction> action) {
    return creationProbe_.probe(std::move(identity), reserved, action);
}

// Without trust nothing is set, and only instances running now are reached, so a later grant or a
// newly started Cursor needs another call. Results are ignored, so one failing instance does not
// stop the rest.
void CursorDesktopDriver::enableAccessibility(platform::Accessibility& accessibility,
                                              platform::Workspace& workspace) {
    if (!accessibility.isProcessTrusted(true))
        return;
    for (const platform::RunningApplication& cursor : workspace.runningApplications(cursorBundleIdentifier))
        accessibility.setAttribute(accessibility.applicationElement(cursor.pid), "AXManualAccessibility",
                                   true);
}

} // namespace corvane
