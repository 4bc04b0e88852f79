#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/EnumText.hpp"
#include "domain/cursor/CursorDesktopPreparation.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The pure decisions of creating a Cursor desktop chat: which captured control to press, per
// Cursor version, and whether the conversation that appeared is the one a creation made. A
// control is named only when exactly one enabled candidate matches; an unsupported version, a
// missing role, a duplicate or a disabled control gives nothing.
struct CursorDesktopCreation {
    // The setup steps after the new chat opens, in the order they are taken.
    enum class SetupAction { environmentMenu, localEnvironment, repositories };
    BOOST_DESCRIBE_NESTED_ENUM(SetupAction, environmentMenu, localEnvironment, repositories)

    // One control as captured from Cursor's window.
    struct Control {
        std::optional<std::string> role;
        std::optional<std::string> title;
        std::optional<std::string> description;
        std::optional<bool> enabled; // absent counts as not enabled

        // The title when it has more than whitespace, else the description, else the empty text.
        std::string label() const;

        friend bool operator==(const Control&, const Control&) = default;
    };

    // A window frame in points. Like any rectangle it may be given from any corner; its minimum
    // corner and its extent are what compare.
    struct Frame {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    // The index of the one enabled "New Chat" button (Cursor 3.29.9 only).
    static std::optional<std::size_t> buttonIndex(std::string_view version,
                                                  std::span<const Control> controls);

    // The index of the one enabled control of a setup step (Cursor 3.29.15 only): the "This Mac"
    // menu item for the local environment, the "Repositories" button for repositories; the
    // environment menu has no control of its own here.
    static std::optional<std::size_t> setupControlIndex(std::string_view version, SetupAction action,
                                                        std::span<const Control> controls);

    // "AXPress" when the version is supported and the environment trigger offers it.
    static std::optional<std::string> environmentMenuAction(std::string_view version,
                                                            std::span<const std::string> supportedActions);

    // Whether a label marks the local (this computer's) environment.
    static bool localEnvironmentMarker(std::string_view label, std::string_view version, SetupAction action);

    // Whether the composer holds nothing but whitespace (an absent value counts as empty).
    static bool emptyComposer(const std::optional<std::string>& value);

    // Whether the window may be focused: it is the only visible window, within half a point in
    // position and size, and has a finite, non-empty frame.
    static bool mayFocusWindow(const std::optional<Frame>& frame, std::span<const Frame> visibleFrames);

    // "New Chat: 1 buttons, 1 enabled; New Agent: 0 buttons, 0 enabled".
    static std::string diagnostic(std::span<const Control> controls);

    // Whether the conversation is the one this creation made: on Cursor 3.29.9, the same target
    // as the source apart from the conversation, a UUID that was not there before, and exactly
    // that one conversation added to the ones present before, none gone.
    static bool accepts(const AgentTargetIdentity& identity, const CursorDesktopPreparation& preparation,
                        const std::set<std::string>& currentIDs);
};

} // namespace corvane
