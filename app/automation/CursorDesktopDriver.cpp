#include "app/automation/CursorDesktopDriver.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/cursor/CursorAgentTool.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/accessibility/WindowList.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/AppBundleInfo.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace corvane {

using platform::AXElement;

namespace {

asio::awaitable<CursorAccount> readAccount(CursorInstallation installation) {
    co_return CursorAgentTool::readAccount(installation);
}

} // namespace

CursorDesktopDriver::CursorDesktopDriver(asio::any_io_executor main, asio::any_io_executor pool,
                                         CursorDesktopPlatform platform, RecordedDraft recorded,
                                         CursorInstallation cursor)
    : installation(std::move(cursor))
    , recordedDraft(std::move(recorded))
    , main_(std::move(main))
    , pool_(std::move(pool))
    , platform_(std::move(platform)) {}

std::vector<AXElement> CursorDesktopDriver::boundedWalk(const AXElement& root) const {
    std::vector<AXElement> elements{root};
    for (std::size_t visiting = 0; visiting < elements.size() && elements.size() < walkBound; ++visiting) {
        const auto children = elementListAttribute(platform_.accessibility, elements[visiting], "AXChildren");
        if (!children)
            continue;
        for (const AXElement& child : *children) {
            if (elements.size() >= walkBound)
                break;
            elements.push_back(child);
        }
    }
    if (elements.size() >= walkBound)
        throw CodexQueueError::couldNotRun(std::string(walkTooLarge));
    return elements;
}

bool CursorDesktopDriver::isAgentsWindow(const AXElement& window) const {
    return stringAttribute(platform_.accessibility, window, "AXTitle") == "Cursor Agents" &&
           stringAttribute(platform_.accessibility, window, "AXSubrole") == "AXStandardWindow";
}

CursorDesktopDriver::WindowCensus CursorDesktopDriver::windowCensus(pid_t pid) const {
    WindowCensus census;
    bool framesComplete = true;
    for (const platform::WindowListEntry& entry : platform_.windowList.windows()) {
        if (entry.ownerPID != pid || entry.layer != 0 || !entry.bounds || !entry.bounds->height ||
            *entry.bounds->height < 200)
            continue;
        if (!entry.onScreen) {
            ++census.elsewhere;
            continue;
        }
        ++census.onScreen;
        const platform::WindowBounds& bounds = *entry.bounds;
        if (bounds.x && bounds.y && bounds.width)
            census.frames.push_back({*bounds.x, *bounds.y, *bounds.width, *bounds.height});
        else
            framesComplete = false;
    }
    if (!framesComplete)
        census.frames.clear();
    return census;
}

std::optional<CursorDesktopCreation::Frame>
CursorDesktopDriver::elementFrame(const AXElement& element) const {
    const auto position = typedAttribute<platform::AXPoint>(platform_.accessibility, element, "AXPosition");
    const auto size = typedAttribute<platform::AXSize>(platform_.accessibility, element, "AXSize");
    if (!position || !size)
        return std::nullopt;
    return CursorDesktopCreation::Frame{position->x, position->y, size->width, size->height};
}

bool CursorDesktopDriver::activityGate(bool manual, const platform::RunningApplication& cursor) const {
    if (!interactive() || suspended)
        return false;
    // Whether Cursor is in front is asked now, not taken from when the application was listed.
    const bool active = isActive(cursor.pid);
    if (!manual)
        return !active;
    return active && idleFor(minimumIdleSeconds);
}

void CursorDesktopDriver::closeSettings(bool manual, const platform::RunningApplication& cursor,
                                        const AXElement& window) const {
    if (!activityGate(manual, cursor))
        return;
    std::vector<AXElement> elements;
    try {
        elements = boundedWalk(window);
    } catch (const std::exception&) {
        return;
    }
    std::vector<AXElement> closers;
    for (const AXElement& element : elements) {
        if (stringAttribute(platform_.accessibility, element, "AXDescription") == "Close Settings")
            closers.push_back(element);
    }
    if (closers.size() == 1)
        platform_.accessibility.performAction(closers.front(), "AXPress");
}

asio::awaitable<CursorAccount> CursorDesktopDriver::readCursorAccount(CursorInstallation of) const {
    // The account query blocks on Cursor's agent tool for up to 12 s: never on the main thread.
    co_return co_await runOn(pool_, readAccount(std::move(of)));
}

asio::awaitable<void> CursorDesktopDriver::shortWait() const {
    co_await platform_.sleep(shortWaitSeconds);
}

double CursorDesktopDriver::uptimeSeconds() const {
    return platform_.clock.uptime();
}

void CursorDesktopDriver::enableAccessibility(platform::Accessibility& accessibility,
                                              platform::Workspace& workspace) {
    if (!accessibility.isProcessTrusted(true))
        return;
    for (const platform::RunningApplication& cursor : workspace.runningApplications(cursorBundleIdentifier))
        accessibility.setAttribute(accessibility.applicationElement(cursor.pid), "AXManualAccessibility",
                                   true);
}

bool CursorDesktopDriver::isQualifiedVersion(std::string_view version) {
    return std::ranges::find(qualifiedVersions, version) != qualifiedVersions.end();
}

std::string CursorDesktopDriver::controlLabelOf(const AXElement& element) const {
    return CursorDesktopTargeting::controlLabel(
        stringAttribute(platform_.accessibility, element, "AXTitle"),
        stringAttribute(platform_.accessibility, element, "AXDescription"));
}

bool CursorDesktopDriver::isActive(pid_t pid) const {
    const auto running = platform_.workspace.runningApplications(cursorBundleIdentifier);
    const auto found = std::ranges::find(running, pid, &platform::RunningApplication::pid);
    return found != running.end() && found->active && !found->terminated;
}

std::optional<platform::RunningApplication>
CursorDesktopDriver::runningCursorOf(const AgentTargetIdentity& identity) const {
    const auto running = platform_.workspace.runningApplications(cursorBundleIdentifier);
    if (running.empty() || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(identity.executable))
        return std::nullopt;
    return running.front();
}

bool CursorDesktopDriver::pauseUnchanged(std::uint64_t generation) const {
    return !suspended && suspensionGeneration == generation;
}

bool CursorDesktopDriver::idleFor(double seconds) const {
    const auto idle = platform_.idle.idleSeconds();
    return idle && *idle >= seconds;
}

std::optional<std::string> CursorDesktopDriver::installedVersion() const {
    return AppBundleInfo::shortVersion(installation.app);
}

bool CursorDesktopDriver::interactive() const {
    return desktopReadiness(platform_.session).interactive();
}

} // namespace corvane
