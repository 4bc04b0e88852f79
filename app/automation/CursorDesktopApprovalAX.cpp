/*
 * Captures Cursor's windows as plain node trees and presses a Run control found in such a tree.
 * Each node carries a handle, the index of its live element in a list kept beside the scan, so the
 * matcher can work on plain data and press can still get back to the element. Scans hand out the
 * tree without that list; a press makes its own capture and uses handles from that capture alone.
 * Both run on the actor's strand.
 */
#include "app/automation/CursorDesktopApprovalAX.hpp"

#include "app/automation/CursorAccessibilityReaders.hpp"
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorDesktopApprovalMatcher.hpp"
#include "domain/text/Graphemes.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/workspace/Workspace.hpp"
#include "storage/AppBundleInfo.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <utility>

namespace corvane {

using platform::AXElement;

// The state of one bounded capture.
struct CursorDesktopApprovalAX::Walk {
    // One deadline serves the whole capture, so a slow first window leaves less time for the
    // others.
    Date deadline;
    std::vector<AXElement> elements{}; // in visiting order: a node's handle is its index
    // Counts visited nodes, including one whose attributes could not be read, since its request
    // took time too.
    std::int64_t count = 0;
    // Once false it stays false for the rest of the capture. The matcher receives it, so it can
    // tell a partial tree from a full one.
    bool complete = true;
};

namespace {

// The seven attributes a captured node is read from, in one request.
constexpr std::array<std::string_view, 7> capturedAttributes{
    "AXRole", "AXDOMClassList", "AXTitle", "AXDescription", "AXValue", "AXEnabled", "AXChildren"};

// The cut falls between graphemes, so a character made of several code points is not split. An
// absent value stays absent and does not turn into empty text.
std::optional<std::string> capturedText(platform::AXAttributeValue&& value) {
    auto text = valueAs<std::string>(std::move(value));
    if (text)
        return text::graphemePrefix(*text, CursorDesktopApprovalAX::maximumTextLength);
    return text;
}

// Builds a scan that carries a reason in place of windows. A press turns that reason into its
// refusal.
CursorDesktopScan scanIssue(std::string_view issue, std::optional<std::string> cursorVersion = std::nullopt) {
    CursorDesktopScan scan;
    scan.cursorVersion = std::move(cursorVersion);
    scan.issue = std::string(issue);
    return scan;
}

} // namespace

CursorDesktopApprovalAX::CursorDesktopApprovalAX(const asio::any_io_executor& executor,
                                                 CursorDesktopPlatform platform,
                                                 CursorInstallation installation)
    : Actor(executor)
    , platform_(platform)
    , installation_(std::move(installation)) {}

// The capture has no suspension point, so no other scan or press on this strand can run in the
// middle of it.
asio::awaitable<CursorDesktopScan> CursorDesktopApprovalAX::scan() {
    return onStrand([this]() -> asio::awaitable<CursorDesktopScan> { co_return captureScan().scan; });
}

// The command is moved into the closure because the work may run after this function has returned.
asio::awaitable<CursorRunPress> CursorDesktopApprovalAX::pressRun(CursorPendingDesktopCommand command) {
    return onStrand([this, command = std::move(command)]() -> asio::awaitable<CursorRunPress> {
        co_return press(command);
    });
}

CursorDesktopApprovalAX::Capture CursorDesktopApprovalAX::captureScan() const {
    platform::Accessibility& accessibility = platform_.accessibility;
    const Date start = platform_.clock.now();
    if (!accessibility.isProcessTrusted(false))
        return {scanIssue(notTrusted), {}};
    if (!desktopReadiness(platform_.session).interactive())
        return {scanIssue(desktopNotReady), {}};

    // Both paths are made canonical before the comparison, so two spellings of the same location
    // count as equal. No running copy, or a second one, ends the scan here.
    const auto running = platform_.workspace.runningApplications(cursorBundleIdentifier);
    if (running.size() != 1 || !running.front().bundle ||
        platform::canonicalPath(running.front().bundle->string()) !=
            platform::canonicalPath(installation_.app.string()))
        return {scanIssue(notOneCursor), {}};
    const std::optional<std::string> cursorVersion = AppBundleInfo::shortVersion(*running.front().bundle);

    // The walk tests its deadline between nodes and cannot interrupt a request in progress, so the
    // messaging timeout is set before the first read.
    const AXElement application = accessibility.applicationElement(running.front().pid);
    accessibility.setMessagingTimeout(application, messagingTimeout);
    // Asks Cursor to expose its whole tree; whether it did shows in what the walk reads.
    accessibility.setAttribute(application, "AXManualAccessibility", true);

    const auto windowsRead = accessibility.attribute(application, "AXWindows");
    // A successful read of some other type also gives null here and is reported like a failed one.
    const auto* windows =
        windowsRead.ok() ? std::get_if<std::vector<AXElement>>(&*windowsRead.value) : nullptr;
    if (windows == nullptr || windows->empty()) {
        return {scanIssue("Cursor's windows are not readable on this Space (Accessibility " +
                              std::to_string(windowsRead.error) + ")",
                          cursorVersion),
                {}};
    }

    // The time counts from the start of the scan, so whatever the checks above used is taken out
    // of the three seconds.
    Walk walk{.deadline = start.advanced(captureSeconds)};
    Capture capture;
    capture.scan.windows.reserve(windows->size());
    for (const AXElement& window : *windows) {
        // A window that fails is dropped and the later ones are not tried. Windows captured before
        // it stay in the scan, which captureNode has by then marked incomplete.
        if (!captureNode(window, 0, walk, capture.scan.windows.emplace_back())) {
            capture.scan.windows.pop_back();
            break;
        }
    }
    // An unreadable selection is reported as absent rather than losing the windows already
    // captured.
    try {
        capture.scan.selectedConversation = installation_.selectedDesktopConversation();
    } catch (const std::exception&) {
        capture.scan.selectedConversation = std::nullopt;
    }
    capture.scan.cursorVersion = cursorVersion;
    capture.scan.complete = walk.complete;
    capture.scan.nodeCount = walk.count;
    capture.scan.elapsed = platform_.clock.now().secondsSince(start);
    capture.elements = std::move(walk.elements);
    return capture;
}

bool CursorDesktopApprovalAX::captureNode(AXElement element, int depth, Walk& walk,
                                          CursorAXNode& node) const {
    // The bounds are tested before the node is counted. With windows at depth 0 and a maximum of
    // 256, nodes at depth 255 are still read and their children are not; the 40,000th node is read
    // and the next one is refused.
    if (walk.count >= maximumNodes || depth >= maximumDepth || !(platform_.clock.now() < walk.deadline)) {
        walk.complete = false;
        return false;
    }
    ++walk.count;
    // The handle is taken before the element is appended, so it equals the element's index. The
    // element is appended even when its read failed, and then no kept node refers to that index.
    node.handle = static_cast<std::int64_t>(walk.elements.size());
    auto read = platform_.accessibility.attributes(element, capturedAttributes);
    walk.elements.push_back(std::move(element));
    // The values are picked by position below, so a reply of another length cannot be used. The
    // numbers there follow the order of capturedAttributes.
    if (!read.ok() || read.value->size() != capturedAttributes.size()) {
        walk.complete = false;
        return false;
    }
    std::vector<platform::AXAttributeValue>& values = *read.value;
    node.role = valueAs<std::string>(std::move(values[0]));
    if (node.role == axRole::staticText) {
        // A static text's children are its own rendering; its value is what it shows.
        node.value = capturedText(std::move(values[4]));
    } else if (auto* children = values[6] ? std::get_if<std::vector<AXElement>>(&*values[6]) : nullptr) {
        // Built in place: a long conversation's tree is not moved node by node into its parents.
        node.children.reserve(children->size());
        for (AXElement& child : *children) {
            // A failed child ends this list of children but not this node. If the fourth of ten
            // children fails, three are kept and the node still returns true, so its parent goes
            // on with the next sibling. The incomplete mark is what records the gap.
            if (!captureNode(std::move(child), depth + 1, walk, node.children.emplace_back())) {
                node.children.pop_back();
                break;
            }
        }
    }
    node.classes =
        valueAs<std::vector<std::string>>(std::move(values[1])).value_or(std::vector<std::string>{});
    node.title = capturedText(std::move(values[2]));
    node.label = capturedText(std::move(values[3]));
    node.enabled = valueAs<bool>(values[5]);
    return true;
}

// Ends in one of four ways: refused or not showing before anything is pressed, and pressed or
// uncertain after the action was requested.
CursorRunPress CursorDesktopApprovalAX::press(const CursorPendingDesktopCommand& command) const {
    const Capture capture = captureScan();
    if (capture.scan.issue)
        return cursorRunPress::Refused{*capture.scan.issue};

    // The matcher takes a list, and this one holds just the requested command, so other pending
    // requests play no part in the match.
    const std::array pending{command};
    const CursorDesktopApprovalMatch match = CursorDesktopApprovalMatcher::match(
        capture.scan.windows, capture.scan.complete, capture.scan.selectedConversation, pending);
    if (const auto* unbound = std::get_if<cursorDesktopApprovalMatch::Unbound>(&match))
        return cursorRunPress::Refused{unbound->reason};
    const auto* ready = std::get_if<cursorDesktopApprovalMatch::Ready>(&match);
    if (ready == nullptr)
        return cursorRunPress::NotShowing{};
    // The handle indexes this capture's elements, so it must lie between 0 and the size minus one
    // before it is used below.
    if (ready->command.requestID != command.requestID || ready->runHandle < 0 ||
        ready->runHandle >= static_cast<std::int64_t>(capture.elements.size()))
        return cursorRunPress::Refused{std::string(cardMoved)};

    // The element is read again attribute by attribute: what is pressed is what this shows.
    platform::Accessibility& accessibility = platform_.accessibility;
    const AXElement& element = capture.elements[static_cast<std::size_t>(ready->runHandle)];
    CursorAXNode control;
    control.role = stringAttribute(accessibility, element, "AXRole");
    control.classes =
        stringListAttribute(accessibility, element, "AXDOMClassList").value_or(std::vector<std::string>{});
    control.title = stringAttribute(accessibility, element, "AXTitle");
    control.label = stringAttribute(accessibility, element, "AXDescription");
    control.enabled = boolAttribute(accessibility, element, "AXEnabled");

    // One class name containing the word, in whatever case, is enough to refuse the control.
    const bool allowlist = std::ranges::any_of(
        control.classes, [](const std::string& name) { return containsIgnoringCase(name, "allowlist"); });
    // An enabled state that could not be read differs from true, so it refuses the press just as a
    // disabled control does.
    if (control.role != axRole::button || allowlist || control.enabled != true ||
        !CursorDesktopApprovalMatcher::isRunLabel(control) ||
        !desktopReadiness(platform_.session).interactive())
        return cursorRunPress::Refused{std::string(runControlChanged)};

    // An error code does not prove that the press had no effect, for example when the reply timed
    // out. It is therefore reported as uncertain and not as a refusal, and no second press is
    // tried here.
    const platform::axError::Code result = accessibility.performAction(element, "AXPress");
    if (result == platform::axError::success)
        return cursorRunPress::Pressed{};
    return cursorRunPress::Uncertain{"Accessibility returned " + std::to_string(result)};
}

} // namespace corvane
