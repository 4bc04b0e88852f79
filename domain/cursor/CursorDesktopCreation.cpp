/*
 * Stateless decisions over values the caller has captured; nothing here presses a control. Each
 * step is gated on an exact Cursor version first: 3.29.9 finds the new-chat button and accepts the
 * resulting conversation, 3.29.15 finds the setup controls, and the environment menu and marker
 * work on both. Control lookups go through one search that gives up on duplicates, and its result
 * is an index into the caller's span, so it holds only for that same capture. Doubtful input gives
 * nothing or false.
 */
#include "domain/cursor/CursorDesktopCreation.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorAXRoles.hpp"
#include "domain/cursor/CursorDesktopTargeting.hpp"
#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

constexpr std::string_view newChatVersion = "3.29.9";
constexpr std::string_view setupVersion = "3.29.15";
constexpr double focusTolerance = 0.5; // points

bool isEnvironmentVersion(std::string_view version) {
    return version == newChatVersion || version == setupVersion;
}

// The index of the one control of the role and label, when it is enabled.
std::optional<std::size_t> onlyEnabled(std::span<const CursorDesktopCreation::Control> controls,
                                       std::string_view role, std::string_view label) {
    std::optional<std::size_t> found;
    for (std::size_t index = 0; index < controls.size(); ++index) {
        // The role is optional, and an absent one equals no wanted role, so a control captured
        // without a role is passed over.
        if (controls[index].role != role || controls[index].label() != label)
            continue;
        // Duplicates are counted before the enabled flag is looked at: one enabled and one
        // disabled "New Chat" button still give nothing, because the label no longer identifies a
        // single control.
        if (found)
            return std::nullopt;
        found = index;
    }
    // The flag is optional too; comparing with true refuses both false and absent.
    if (!found || controls[*found].enabled != true)
        return std::nullopt;
    return found;
}

struct Extent {
    double minX, minY, width, height;
};

// A frame given from its far corner has negative extents; x 100 with width -40 becomes minX 60 and
// width 40, so the same rectangle compares equal whichever corner it was given from.
Extent standardized(const CursorDesktopCreation::Frame& frame) {
    return {std::min(frame.x, frame.x + frame.width), std::min(frame.y, frame.y + frame.height),
            std::fabs(frame.width), std::fabs(frame.height)};
}

bool isFinite(const Extent& extent) {
    return std::isfinite(extent.minX) && std::isfinite(extent.minY) && std::isfinite(extent.width) &&
           std::isfinite(extent.height);
}

bool near(double a, double b) {
    // Subtracting two equal infinities gives NaN, so the difference itself must be finite before
    // the tolerance means anything.
    const double difference = std::fabs(a - b);
    return std::isfinite(difference) && difference <= focusTolerance;
}

} // namespace

std::string CursorDesktopCreation::Control::label() const {
    return CursorDesktopTargeting::controlLabel(title, description);
}

std::optional<std::size_t> CursorDesktopCreation::buttonIndex(std::string_view version,
                                                              std::span<const Control> controls) {
    if (version != newChatVersion)
        return std::nullopt;
    return onlyEnabled(controls, axRole::button, "New Chat");
}

std::optional<std::size_t> CursorDesktopCreation::setupControlIndex(std::string_view version,
                                                                    SetupAction action,
                                                                    std::span<const Control> controls) {
    if (version != setupVersion)
        return std::nullopt;
    switch (action) {
    // The menu's trigger is not searched for by label here; environmentMenuAction decides from the
    // actions the trigger offers.
    case SetupAction::environmentMenu:
        return std::nullopt;
    case SetupAction::localEnvironment:
        return onlyEnabled(controls, "AXMenuItem", "This Mac");
    case SetupAction::repositories:
        return onlyEnabled(controls, axRole::button, "Repositories");
    }
    return std::nullopt;
}

std::optional<std::string>
CursorDesktopCreation::environmentMenuAction(std::string_view version,
                                             std::span<const std::string> supportedActions) {
    constexpr std::string_view press = "AXPress";
    if (!isEnvironmentVersion(version) ||
        std::ranges::find(supportedActions, press) == supportedActions.end()) {
        return std::nullopt;
    }
    return std::string(press);
}

bool CursorDesktopCreation::localEnvironmentMarker(std::string_view label, std::string_view version,
                                                   SetupAction action) {
    if (!isEnvironmentVersion(version))
        return false;
    // This label counts on both supported versions and at every setup step; the shorter one below
    // counts only on 3.29.15 during the repositories step.
    if (label == "This Mac, select environment")
        return true;
    return version == setupVersion && action == SetupAction::repositories && label == "This Mac environment";
}

bool CursorDesktopCreation::emptyComposer(const std::optional<std::string>& value) {
    return !value || text::trimmed(*value).empty();
}

bool CursorDesktopCreation::mayFocusWindow(const std::optional<Frame>& frame,
                                           std::span<const Frame> visibleFrames) {
    if (!frame || visibleFrames.size() != 1)
        return false;
    const Extent window = standardized(*frame);
    // Zero width or height is refused here, since an empty window would otherwise match an equally
    // empty visible frame.
    if (!isFinite(window) || !(window.width > 0) || !(window.height > 0))
        return false;
    // The visible frame needs no finiteness check of its own: the window is finite by now, so an
    // infinite or NaN value here makes a non-finite difference, which near rejects.
    const Extent visible = standardized(visibleFrames.front());
    return near(window.minX, visible.minX) && near(window.minY, visible.minY) &&
           near(window.width, visible.width) && near(window.height, visible.height);
}

std::string CursorDesktopCreation::diagnostic(std::span<const Control> controls) {
    std::string text;
    for (const std::string_view label : {std::string_view("New Chat"), std::string_view("New Agent")}) {
        std::size_t buttons = 0;
        std::size_t enabled = 0;
        for (const Control& control : controls) {
            // Unlike the lookup, this counts every match, so the text can show why nothing was
            // chosen: "2 buttons, 1 enabled" means a duplicate, "1 buttons, 0 enabled" a disabled
            // control.
            if (control.role != axRole::button || control.label() != label)
                continue;
            ++buttons;
            if (control.enabled == true)
                ++enabled;
        }
        if (!text.empty())
            text += "; ";
        text += label;
        text += ": " + text::decimal(buttons) + " buttons, " + text::decimal(enabled) + " enabled";
    }
    return text;
}

bool CursorDesktopCreation::accepts(const AgentTargetIdentity& identity,
                                    const CursorDesktopPreparation& preparation,
                                    const std::set<std::string>& currentIDs) {
    if (preparation.desktopVersion != newChatVersion)
        return false;
    // Copying the source and replacing only the conversation lets a single comparison cover the
    // rest of the identity.
    AgentTargetIdentity sameConversation = preparation.source;
    sameConversation.conversationID = identity.conversationID;
    if (identity != sameConversation || !Uuid::parse(identity.conversationID))
        return false;
    // Needed before the set comparison: inserting an identifier that is already there changes
    // nothing, so an old conversation would pass whenever no chat had been added.
    const auto& previous = preparation.previousConversationIDs;
    if (std::ranges::find(previous, identity.conversationID) != previous.end())
        return false;
    // With A and B before and C new, only {A, B, C} is accepted; {A, C} has lost one, and {A, B,
    // C, D} leaves open which chat was created.
    std::set<std::string> expected(previous.begin(), previous.end());
    expected.insert(identity.conversationID);
    return currentIDs == expected;
}

} // namespace corvane
