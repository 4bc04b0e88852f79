#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// A hold on a native session whose qualification run still needs the user's attention.
struct NativeQualificationHold {
    ConversationRef id; // the held session's reference
    Uuid accountID;
    Uuid runID; // the qualification run, the session's latest
    std::string reason;

    friend bool operator==(const NativeQualificationHold&, const NativeQualificationHold&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeQualificationHold, (), (id, accountID, runID, reason))

namespace json {
// The generic record form, with the session read as the work queue reads a chat
// (`Codec<WorkTarget>`): a worker's snapshot is taken with whatever text it names the hold by.
template <>
struct Codec<NativeQualificationHold> {
    static Json encode(const NativeQualificationHold& value, const Context& context);
    static NativeQualificationHold decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
