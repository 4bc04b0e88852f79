#pragma once

#include "app/automation/CursorCreationPage.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorLocalSetup.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>

namespace corvane {

// A probe of Cursor's chat-creation page around a verified chat: which read-only report
// the installed version and the chat's reservation allow, or the one explicit local setup step.
class CursorCreationProbe {
public:
    CursorCreationProbe(const CursorDesktopDriverState& state, const CursorElementReader& elements,
                        const CursorTargetResolver& targets, const CursorCreationPage& page,
                        const CursorLocalSetup& localSetup);

    // What the page exposes around the identity's chat, as the reason of an unqualified
    // capability. With a setup action and the chat's unresolved creation reservation, first takes
    // that one explicit step on the page (opening the environment picker, choosing "This Mac",
    // pressing "Repositories").
    boost::asio::awaitable<AgentCapability>
    probe(AgentTargetIdentity identity, bool reserved,
          std::optional<CursorDesktopCreation::SetupAction> action) const;

private:
    const CursorDesktopDriverState& state_;
    const CursorElementReader& elements_;
    const CursorTargetResolver& targets_;
    const CursorCreationPage& page_;
    const CursorLocalSetup& localSetup_;
};

} // namespace corvane
