#pragma once

#include "app/automation/CursorCreationPage.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorDesktopWindows.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "platform/accessibility/AXElement.hpp"

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

// The local-environment setup on Cursor's chat-creation page: one explicit step further from the
// reserved chat's idle, empty page (open the environment picker, choose "This Mac" in the "Select
// Instance" menu, or press "Repositories"). Each press is preceded by proof that the page is idle,
// empty, on the current Space and still the verified chat's; each wait is followed by a check of
// everything that could have changed during it. Nothing is retried.
class CursorLocalSetup {
public:
    CursorLocalSetup(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                     const CursorDesktopWindows& windows, const CursorTargetResolver& targets,
                     const CursorCreationPage& page);

    // The step from the verified page of the reserved chat (`window`, walked, with its prompt
    // fields), ending with the page's unbound report. `generation` is the suspension generation
    // read when the inspection began.
    boost::asio::awaitable<AgentCapability> run(AgentTargetIdentity identity,
                                                CursorDesktopCreation::SetupAction action,
                                                std::uint64_t generation, platform::AXElement window,
                                                std::vector<platform::AXElement> walked,
                                                std::vector<platform::AXElement> prompts) const;

private:
    // The one press of a local setup control, after re-walking the window and re-checking the page,
    // the pause state against `generation`, the version against `version`, the target and the
    // control, with nothing in between.
    void performAction(const platform::AXElement& control, const AgentTargetIdentity& identity,
                       const platform::AXElement& window, std::string_view version,
                       std::uint64_t generation) const;

    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorDesktopWindows& windows_;
    const CursorTargetResolver& targets_;
    const CursorCreationPage& page_;
};

} // namespace corvane
