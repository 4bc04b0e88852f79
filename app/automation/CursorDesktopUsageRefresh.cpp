/*
 * Drives Cursor's own Settings pages through accessibility presses until a newly observed usage
 * reading can be read from storage. Control runs through a series of gates (version, account, one
 * running instance, one Agents window, idle chat) before the first press, then through navigation
 * and polling. Each gate throws through holdDesktopStep, and once Settings has been opened a
 * failure passes through an attempt to close it. The coroutine gives up the thread at every wait,
 * so suspension, desktop and user activity are asked again afterwards instead of being remembered.
 * The state, reader and window helpers are held by reference and must outlive a running refresh.
 */
#include "app/automation/CursorDesktopUsageRefresh.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"
#include "networking/cursor/CursorAgentTool.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/session/IdleClock.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/cursor/CursorNativeUsage.hpp"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <vector>

namespace corvane {

namespace asio = boost::asio;
using platform::AXElement;

namespace {

constexpr double windowListSeconds = 1.5;
constexpr double windowListPause = 0.15;
constexpr double activationPause = 0.15;
constexpr double navigationStepSeconds = 2;
constexpr double navigationLookPause = 0.1;
constexpr double navigationPressPause = 0.2;
constexpr double fetchSeconds = 8;
constexpr double fetchPause = 0.2;
// Seconds by which a reading may predate the Settings press and still count as new.
constexpr double freshnessMargin = 1;
constexpr std::size_t titleLength = 40;
// Must occur in a label or value of the page; if Cursor words it differently, the refresh stops
// before polling.
constexpr std::string_view allowancePageText = "Spend limit $1,500";
// Compared with the text of exceptions thrown by CursorNativeUsage::read, so the two wordings have
// to stay in step.
constexpr std::string_view notFetchedYet = "older than 60 seconds";

// The titles as one list: ["a", "b"], each cut to 40 characters, quotes and backslashes escaped.
std::string titleList(const std::vector<std::string>& titles) {
    std::string list = "[";
    for (const std::string& title : titles) {
        // The opening bracket is one character, so a longer list already holds a title; even an
        // empty title adds its two quotes.
        if (list.size() > 1)
            list += ", ";
        list += '"';
        // The cut comes before the escaping, so added backslashes do not use up the 40 characters.
        // Going byte by byte is sound for UTF-8, where neither escaped character occurs inside a
        // multibyte sequence.
        for (const char c : text::graphemePrefix(title, titleLength)) {
            if (c == '"' || c == '\\')
                list += '\\';
            list += c;
        }
        list += '"';
    }
    return list + "]";
}

// Taken by value so the coroutine frame owns the installation; the body does not start until it is
// awaited, by when a caller's object could be gone.
asio::awaitable<CursorAccount> readAccount(CursorInstallation installation) {
    co_return CursorAgentTool::readAccount(installation);
}

} // namespace

CursorDesktopUsageRefresh::CursorDesktopUsageRefresh(const CursorDesktopDriverState& state,
                                                     const CursorElementReader& elements,
                                                     const CursorDesktopWindows& windows)
    : state_(state)
    , elements_(elements)
    , windows_(windows) {}

// Returns normally only after a fresh reading was seen; every other end is an exception. An
// automatic run must find Cursor in the background and stops once it comes to the front, while a
// manual run needs it in front and the user idle.
asio::awaitable<void> CursorDesktopUsageRefresh::run(CursorAccount account,
                                                     CursorUsageQualification qualification,
                                                     bool manual) const {
    platform::Accessibility& accessibility = state_.platform.accessibility;
    const Clock& clock = state_.platform.clock;
    const CursorInstallation& installation = state_.installation;

    if (!CursorDesktopControls::isQualifiedVersion(account.desktopVersion) || state_.suspended ||
        !accessibility.isProcessTrusted(false) || !state_.interactive())
        holdDesktopStep("Native usage navigation needs a qualified version and unlocked owning desktop");
    const CursorAccount current = co_await readCursorAccount(installation);
    // The account query left this thread for a while, so suspension is checked again, and a
    // changed login ends the run before its usage is taken for the given account's.
    if (current != account || state_.suspended)
        holdDesktopStep("Cursor usage account changed");

    const auto running = state_.platform.workspace.runningApplications(cursorBundleIdentifier);
    if (running.size() != 1 || (!manual && running.front().active) || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(installation.app.string()))
        holdDesktopStep("Native usage refresh waits while Cursor is in use");
    // A copy taken at listing time: its `active` flag goes stale, so later checks ask by pid.
    const platform::RunningApplication cursor = running.front();
    const AXElement application = elements_.exposedApplication(cursor.pid);

    // Cursor may still be bringing up its window: the list is read again for a moment.
    const Date windowsDeadline = clock.now().advanced(windowListSeconds);
    platform::axError::Code windowsStatus = platform::axError::success;
    std::vector<AXElement> windows;
    // Reads first and checks the deadline after the pause, so there is at least one read and, with
    // quick answers, about ten in 1.5 s. A failed read and an empty list are both tried again; the
    // last status is kept for the message below.
    for (;;) {
        const auto read = accessibility.attribute(application, "AXWindows");
        windowsStatus = read.error;
        // A value of another type than an element list is treated as no windows.
        const auto* list = read.ok() ? std::get_if<std::vector<AXElement>>(&*read.value) : nullptr;
        windows = list ? *list : std::vector<AXElement>{};
        if (read.error == platform::axError::success && !windows.empty())
            break;
        co_await state_.platform.sleep(windowListPause);
        if (clock.now() > windowsDeadline || state_.suspended || (!manual && state_.isActive(cursor.pid)))
            break;
    }
    std::vector<AXElement> agentsWindows;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(agentsWindows),
                 [this](const AXElement& window) { return windows_.isAgentsWindow(window); });
    if (agentsWindows.size() != 1) {
        // The census serves the message alone: it tells a window on another Space from one that
        // accessibility does not list.
        const CursorDesktopWindows::Census census = windows_.census(cursor.pid);
        std::vector<std::string> titles;
        for (const AXElement& window : windows)
            titles.push_back(stringAttribute(accessibility, window, "AXTitle").value_or("untitled"));
        holdDesktopStep("Native usage refresh needs one Cursor Agents window (found " +
                        std::to_string(agentsWindows.size()) + " in " + std::to_string(windows.size()) +
                        " native windows; AX " + std::to_string(windowsStatus) + "; " +
                        std::to_string(census.onScreen) + " on this Space, " +
                        std::to_string(census.elsewhere) + " elsewhere; titles " + titleList(titles) + ")");
    }
    const AXElement window = agentsWindows.front();
    if (!state_.interactive() || state_.suspended)
        holdDesktopStep("Native usage check waits for the owning desktop");

    // The chat must be idle, its draft empty and Settings closed before anything is pressed.
    std::vector<AXElement> settings, prompts;
    bool generating = false;
    for (const AXElement& element : elements_.boundedWalk(window)) {
        const auto description = stringAttribute(accessibility, element, "AXDescription");
        if (description == "Settings")
            settings.push_back(element);
        if (description == "Prompt")
            prompts.push_back(element);
        generating = generating || CursorDesktopControls::isStopLabel(elements_.controlLabel(element));
    }
    // Stays empty unless exactly one prompt exists and its value is readable, so an unreadable
    // draft blocks the run while an empty string lets it go on.
    const auto draft =
        prompts.size() == 1 ? stringAttribute(accessibility, prompts.front(), "AXValue") : std::nullopt;
    if (settings.size() != 1 || !draft || !text::trimmed(*draft).empty() || generating)
        holdDesktopStep("Usage navigation waits for an idle chat, empty draft and closed Settings");

    const std::string idleDesktop = "Native usage check waits for an idle desktop";
    if (manual && !state_.isActive(cursor.pid)) {
        // The explicit check brings Cursor forward itself, but only its one window on this Space.
        const auto idle = state_.platform.idle.idleSeconds();
        // The order matters: raising and activating come last, so nothing moves on screen until
        // the user is idle, no window is elsewhere and the frame check has passed.
        const bool presentable =
            idle && *idle >= CursorDesktopDriverState::minimumIdleSeconds &&
            windows_.census(cursor.pid).elsewhere == 0 &&
            CursorDesktopCreation::mayFocusWindow(elements_.frame(window),
                                                  windows_.census(cursor.pid).frames) &&
            accessibility.performAction(window, "AXRaise") == platform::axError::success &&
            state_.platform.workspace.activate(cursor.pid);
        if (!presentable)
            holdDesktopStep("The explicit usage check waits for an idle window on this Space");
        // Gives the activation time to take effect, because the gate below requires Cursor to be
        // active for a manual run.
        co_await state_.platform.sleep(activationPause);
    }
    if (!windows_.activityGate(manual, cursor))
        holdDesktopStep(idleDesktop);

    // Taken before the press, so a fetch set off by opening Settings counts as later than this
    // moment.
    const Date navigationStart = clock.now();
    if (accessibility.performAction(settings.front(), "AXPress") != platform::axError::success)
        holdDesktopStep("Cursor Settings did not open through its native control");
    // Starts right after the successful press: from here on Settings may be open, and leaving by
    // any exception must go through the closing below.
    try {
        for (const std::string_view title : {std::string_view("General"), std::string_view("Plan & Usage")}) {
            // Each title gets its own two seconds.
            const Date stepDeadline = clock.now().advanced(navigationStepSeconds);
            for (;;) {
                // Asked before each look, as the user may have come back during the pause.
                if (!windows_.activityGate(manual, cursor))
                    holdDesktopStep("Native usage refresh interrupted by desktop or user activity");
                std::vector<AXElement> buttons;
                for (const AXElement& element : elements_.boundedWalk(window)) {
                    if (stringAttribute(accessibility, element, "AXRole") == "AXButton" &&
                        elements_.controlLabel(element) == title)
                        buttons.push_back(element);
                }
                // No match and several matches are both taken as a page still changing, and looked
                // at again until the deadline.
                if (buttons.size() == 1) {
                    if (accessibility.performAction(buttons.front(), "AXPress") != platform::axError::success)
                        holdDesktopStep("Native usage navigation changed; qualification is required");
                    // Lets the pressed page appear before the next title or the allowance text is
                    // searched.
                    co_await state_.platform.sleep(navigationPressPause);
                    break;
                }
                co_await state_.platform.sleep(navigationLookPause);
                if (clock.now() > stepDeadline)
                    holdDesktopStep("Native usage navigation changed; qualification is required");
            }
        }

        const auto showsAllowance = [&](const AXElement& element) {
            const auto value = stringAttribute(accessibility, element, "AXValue");
            return elements_.controlLabel(element).find(allowancePageText) != std::string::npos ||
                   (value && value->find(allowancePageText) != std::string::npos);
        };
        // Looked for once, without a retry. Without this text the reading could not be tied to the
        // expected page.
        if (!windows_.activityGate(manual, cursor) ||
            std::ranges::none_of(elements_.boundedWalk(window), showsAllowance))
            holdDesktopStep("Cursor's confirmed included-allowance page was not observed");

        const Date fetchDeadline = clock.now().advanced(fetchSeconds);
        const CursorNativeUsage usage(installation);
        for (;;) {
            if (!windows_.activityGate(manual, cursor))
                holdDesktopStep("Native usage fetch interrupted by desktop or user activity");
            try {
                const WorkAllowance reading = usage.read(account, qualification, clock.now());
                // A reading observed 0.5 s before the press gives -0.5 and is accepted; one from 3
                // s before gives -3 and polling goes on.
                if (reading.observedAt.secondsSince(navigationStart) >= -freshnessMargin)
                    break;
            } catch (const std::exception& failure) {
                // Cursor's cached reading that is too old means the fetch has not landed yet.
                if (std::string_view(failure.what()).find(notFetchedYet) == std::string_view::npos)
                    throw;
            }
            co_await state_.platform.sleep(fetchPause);
            if (clock.now() > fetchDeadline)
                holdDesktopStep(
                    "Cursor did not provide a new native usage fetch; cached evidence remains stale");
        }
    } catch (...) {
        // A handler cannot contain co_await, so the closing has to be a plain call. It does
        // nothing when the activity gate refuses, which leaves Settings open for a user who has
        // taken over.
        windows_.closeSettings(manual, cursor, window);
        throw;
    }
    windows_.closeSettings(manual, cursor, window);
}

asio::awaitable<CursorAccount> CursorDesktopUsageRefresh::readCursorAccount(CursorInstallation of) const {
    // The account query blocks on Cursor's agent tool for up to 12 s: never on the main thread.
    co_return co_await runOn(state_.pool, readAccount(std::move(of)));
}

} // namespace corvane
