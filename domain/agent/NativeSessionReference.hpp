#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A reservation of one agent account for work the system starts through the agent's own
// program. Its text form, `key`, travels as the thread id of the session's work everywhere
// thread ids travel; its JSON form is the object of its fields, never the key.
struct NativeSessionReference {
    AgentProduct product{};
    AgentExecutionSurface surface{};
    Uuid accountID;
    Uuid reservationID;

    // "agent:<product>:<desktop|cli>:<account>:<reservation>", both UUIDs in lower case.
    std::string key() const;

    // The reference a key names, as `ConversationRef` reads it; any other text gives none. New
    // code reads the key as a `ConversationRef`.
    static std::optional<NativeSessionReference> parse(std::string_view text);

    friend bool operator==(const NativeSessionReference&, const NativeSessionReference&) = default;
    // Within one product and surface, the order of their keys.
    friend auto operator<=>(const NativeSessionReference&, const NativeSessionReference&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeSessionReference, (), (product, surface, accountID, reservationID))

} // namespace corvane
