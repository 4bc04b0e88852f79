#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The record of one Cursor desktop chat creation, made before the new-chat control is pressed:
// the chat it starts from, the Cursor version, every conversation id present at that moment and
// the moment itself. A new record has no created identity, no not-pressed reason and no preflight
// failures; the Cursor execution backend fills them in.
struct CursorDesktopPreparation {
    Uuid id;
    AgentTargetIdentity source; // every field but conversationID must match the created chat
    std::string desktopVersion;
    std::vector<std::string> previousConversationIDs;
    Date date;
    std::optional<AgentTargetIdentity> identity{}; // the created chat, once identified
    std::optional<std::string> notPressedReason{};
    std::optional<std::vector<std::string>> preflightFailures{};

    friend bool operator==(const CursorDesktopPreparation&, const CursorDesktopPreparation&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDesktopPreparation, (),
                      (id, source, desktopVersion, previousConversationIDs, date, identity, notPressedReason,
                       preflightFailures))

} // namespace corvane
