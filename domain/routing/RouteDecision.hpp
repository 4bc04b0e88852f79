#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// Where the router placed one task, or why it placed it nowhere, with the reason each refused
// candidate waits.
struct RouteDecision {
    Uuid id; // new for every decision
    Uuid taskID;
    std::optional<Uuid> accountID{};         // absent when nothing was chosen
    std::optional<ConversationRef> thread{}; // absent when nothing was chosen
    Date date;
    std::string reason;
    std::map<std::string, std::string> waiting{}; // refused target thread -> its reason

    // A decision with a new id from `ids`.
    static RouteDecision make(const Uuid& taskID, std::optional<Uuid> accountID,
                              std::optional<ConversationRef> thread, Date date, std::string reason,
                              std::map<std::string, std::string> waiting, IdSource& ids);

    friend bool operator==(const RouteDecision&, const RouteDecision&) = default;
};
BOOST_DESCRIBE_STRUCT(RouteDecision, (), (id, taskID, accountID, thread, date, reason, waiting))

namespace json {
// The generic record form, with the chosen chat read as the work queue's (`Codec<WorkTarget>`):
// a decision names a target's chat.
template <>
struct Codec<RouteDecision> {
    static Json encode(const RouteDecision& value, const Context& context);
    static RouteDecision decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
