#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// One bounded test that a message sent through an agent's native transport arrives in the chosen
// chat of the chosen account and is answered there: the agent is asked to reply with one exact
// word and nothing else.
struct NativeTransportQualification {
    Uuid id; // the reply word is made from it
    Uuid accountID;
    ConversationRef thread;                      // the chat, as the observed chat state names it
    std::string fingerprint;                     // of the native transport that carries the message
    std::optional<std::string> baselineTurn{};   // the chat's latest turn when the test was prepared
    Date date;                                   // when the test was prepared
    std::optional<std::string> observedTurn{};   // the turn that carried the expected reply
    std::optional<std::string> accountBinding{}; // the account's binding when the test was prepared

    // A new test with a new id from `ids`; nothing observed and no binding recorded yet.
    static NativeTransportQualification make(const Uuid& accountID, ConversationRef thread,
                                             std::string fingerprint, std::optional<std::string> baselineTurn,
                                             Date date, IdSource& ids);

    // The reply word: "CORVANE-QUALIFIED-" and the id in upper case. It depends on the id alone.
    std::string nonce() const;

    // The text delivered into the chat, compared exactly when it is found there again.
    std::string message() const;

    friend bool operator==(const NativeTransportQualification&,
                           const NativeTransportQualification&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeTransportQualification, (),
                      (id, accountID, thread, fingerprint, baselineTurn, date, observedTurn, accountBinding))

namespace json {
// The generic record form, with the chat read as the work queue's (`Codec<WorkTarget>`): the
// routing store keeps whatever text a test was written with.
template <>
struct Codec<NativeTransportQualification> {
    static Json encode(const NativeTransportQualification& value, const Context& context);
    static NativeTransportQualification decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
