#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// One existing chat of a routing project that the application observes and, when enabled,
// manages automatically. A record made from its id, project, account, thread, name, enabled flag
// and observation date observes existing work, with no goal, task or explicit choice.
struct ManagedChatRecord {
    static constexpr std::string_view observingReason = "Observing existing work";

    std::string id;
    Uuid projectID;
    Uuid accountID;
    ConversationRef thread;
    std::string name;
    std::optional<std::string> goal{};       // the user request the chat works on, once captured
    std::optional<std::string> goalTurn{};   // the turn that holds that request
    std::optional<Uuid> taskID{};            // the task that carries that request, once one exists
    bool enabled = false;                    // automatic management is on
    std::optional<bool> explicitlyManaged{}; // the user's explicit choice; absent: the project decides
    std::string reason{observingReason};     // the status text shown for the chat
    Date observedAt;

    friend bool operator==(const ManagedChatRecord&, const ManagedChatRecord&) = default;
};
BOOST_DESCRIBE_STRUCT(ManagedChatRecord, (),
                      (id, projectID, accountID, thread, name, goal, goalTurn, taskID, enabled,
                       explicitlyManaged, reason, observedAt))

namespace json {
// The generic record form, with the chat read as the work queue's (`Codec<WorkTarget>`): the
// routing store keeps whatever text a record was written with.
template <>
struct Codec<ManagedChatRecord> {
    static Json encode(const ManagedChatRecord& value, const Context& context);
    static ManagedChatRecord decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
