#pragma once

#include "app/automation/CursorDesktopPlatform.hpp"
#include "domain/core/PlatformWording.hpp"
#include "engine/sources/CursorDesktopApprovalSurface.hpp"
#include "platform/accessibility/AXElement.hpp"
#include "platform/async/Actor.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// Cursor's Run cards read from Cursor's Accessibility tree, and pressed. A scan captures every
// window of the one running Cursor within fixed bounds; a press captures afresh, finds the
// request's card again with the same matcher, re-reads the Run control element by element,
// checks once more that the owner is at the unlocked console, and then presses that one element
// once. Never types, never clicks by position. An actor: one scan or press at a time.
class CursorDesktopApprovalAX final : public CursorDesktopApprovalSurface, private Actor {
public:
    static constexpr std::int64_t maximumNodes = 40000;
    static constexpr int maximumDepth = 256;               // windows are depth 0
    static constexpr double captureSeconds = 3;            // on the platform clock
    static constexpr std::size_t maximumTextLength = 4000; // characters of a title, label or value
    static constexpr double messagingTimeout = 0.5;

    static constexpr std::string_view notTrusted =
        platformText("Allow Corvane in System Settings \u203a Privacy & Security \u203a Accessibility");
    static constexpr std::string_view desktopNotReady = "Waiting for the owner's unlocked desktop";
    static constexpr std::string_view notOneCursor = "Exactly one Cursor from /Applications must be running";
    static constexpr std::string_view cardMoved = "Cursor's card no longer matches this request";
    static constexpr std::string_view runControlChanged = "Cursor's Run control changed before pressing";

    // `installation` is Cursor's home, app and data; its app is the one that must be running.
    CursorDesktopApprovalAX(const asio::any_io_executor& executor, CursorDesktopPlatform platform,
                            CursorInstallation installation);

    asio::awaitable<CursorDesktopScan> scan() override;
    asio::awaitable<CursorRunPress> pressRun(CursorPendingDesktopCommand command) override;

private:
    struct Walk;
    // A scan with the elements its nodes' handles index.
    struct Capture {
        CursorDesktopScan scan;
        std::vector<platform::AXElement> elements;
    };

    Capture captureScan() const;
    // Captures the element and, depth first, its subtree into `node`; false when a bound ended the
    // walk or the element could not be read (the node is then incomplete and dropped).
    bool captureNode(platform::AXElement element, int depth, Walk& walk, CursorAXNode& node) const;
    CursorRunPress press(const CursorPendingDesktopCommand& command) const;

    CursorDesktopPlatform platform_;
    CursorInstallation installation_;
};

} // namespace corvane
