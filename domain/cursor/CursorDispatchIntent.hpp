#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The durable record of one message sent to a Cursor chat. It is saved before the message
// leaves, so that a send whose outcome is unknown is never repeated; what is later observed of
// the send is filled into the same record. The message goes out marked with `id`
// (DispatchMarker).
struct CursorDispatchIntent {
    Uuid id;
    AgentTargetIdentity identity;
    std::string message;
    Date date;                  // when the intent was recorded, before anything was sent
    bool qualification = false; // a bounded qualification test rather than work
    std::optional<std::string> providerVersion{};
    std::optional<std::string> observedGeneration{}; // the Cursor turn seen for the dispatch
    std::optional<bool> permissionQualification{};   // the test is the native permission test
    std::optional<bool> permissionAllowed{};         // that test's permission request was allowed
    std::optional<Date> desktopSubmittedAt{};        // when the desktop app's Send returned
    std::optional<std::string> desktopFailureReason{};

    friend bool operator==(const CursorDispatchIntent&, const CursorDispatchIntent&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorDispatchIntent, (),
                      (id, identity, message, date, qualification, providerVersion, observedGeneration,
                       permissionQualification, permissionAllowed, desktopSubmittedAt, desktopFailureReason))

} // namespace corvane
