#pragma once

#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorDesktopModel.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <string_view>

namespace corvane {

// The desktop steps' target lookups: the one window of the target's Cursor, the composer of the
// chat it shows, and the checks that the window shows that chat on the qualified model route.
// Failures are CodexQueueError couldNotRun with the reason the step is held.
class CursorTargetResolver {
public:
    // A resolved target: its one window and its one composer.
    struct Target {
        platform::AXElement window;
        platform::AXElement composer;
    };

    CursorTargetResolver(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                         const CursorDesktopDiagnostics& diagnostics);

    // The one window of the target's one running Cursor.
    platform::AXElement targetWindow(const AgentTargetIdentity& identity) const;
    // The target's window and its one composer, after the desktop, identity, trust and selection
    // checks; with `select`, presses the chat's one control when the chat is not selected; with
    // `requireEmpty`, the composer must hold nothing but white space.
    Target resolveTarget(const AgentTargetIdentity& identity, bool requireEmpty, bool select) const;
    // Whether the window shows the identity's conversation as its one selected tab, radio button
    // or row.
    bool selectionConfirmed(const platform::AXElement& window, const AgentTargetIdentity& identity) const;
    // The composer's ancestors up to three groups and, when the third holds it once, its controls.
    CursorDesktopModel::ComposerScope composerScope(const platform::AXElement& composer) const;
    // Whether the composer shows the model route on the installed version.
    bool composerMatches(const platform::AXElement& composer, std::string_view expectedModel) const;
    // Whether the admission holds for the target, is at most 60 s old, and the composer still
    // shows its model route.
    bool modelAdmitted(const AgentTargetIdentity& identity, const platform::AXElement& composer) const;

private:
    bool isComposer(const platform::AXElement& element) const;

    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorDesktopDiagnostics& diagnostics_;
};

} // namespace corvane
