#pragma once

#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What Cursor's chat-creation page exposes around a verified chat, for the operator to check the
// controls that chat creation and the local-environment setup rely on against the installed
// Cursor. Its reports are unqualified capabilities whose reason is the text; it targets, types,
// presses and sends nothing. Held reports fail as CodexQueueError couldNotRun.
class CursorCreationPage {
public:
    CursorCreationPage(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                       const CursorDesktopDiagnostics& diagnostics, const CursorTargetResolver& targets);

    // Every window of the identity's one Cursor with the chat it shows and its prompt controls.
    AgentCapability readOnlyInventory(const AgentTargetIdentity& identity) const;
    // The creation controls of the chat's window, the chat selected with an empty composer.
    AgentCapability creationControlListing(const AgentTargetIdentity& identity) const;
    // The page's actionable controls (around the composer of a busy page, unless an action is
    // under way), the window's state, the environment lines and the composer's ancestors.
    AgentCapability unboundPageReport(const platform::AXElement& window,
                                      std::span<const platform::AXElement> walked,
                                      std::span<const platform::AXElement> prompts, bool actionUnderWay,
                                      const AgentTargetIdentity& identity) const;

    // The elements described exactly "Prompt", whatever their role.
    std::vector<platform::AXElement> promptFields(std::span<const platform::AXElement> elements) const;
    // Whether a button among the elements carries one of the labels.
    bool hasButtonLabelled(std::span<const platform::AXElement> elements,
                           std::span<const std::string_view> labels) const;
    // The pop-up buttons whose label marks the local environment for the action.
    std::vector<platform::AXElement> environmentPickers(std::span<const platform::AXElement> elements,
                                                        CursorDesktopCreation::SetupAction action) const;
    // The elements labelled exactly "Select Instance".
    std::vector<platform::AXElement>
    selectInstanceElements(std::span<const platform::AXElement> elements) const;

private:
    // The buttons, pop-up and menu buttons, menu items, rows and radio buttons among the elements.
    std::vector<platform::AXElement> actionableControls(std::span<const platform::AXElement> elements) const;
    // "<role>: <label>" per element, the label on one line and cut to 80 characters.
    std::vector<std::string> controlSummaryLines(std::span<const platform::AXElement> elements) const;
    // "; " and the environment lines: the local-environment triggers among the elements, and the
    // "Select Instance" containers of the identity's running Cursor with their options.
    std::string environmentDiagnostics(std::span<const platform::AXElement> elements,
                                       const AgentTargetIdentity& identity) const;

    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorDesktopDiagnostics& diagnostics_;
    const CursorTargetResolver& targets_;
};

} // namespace corvane
