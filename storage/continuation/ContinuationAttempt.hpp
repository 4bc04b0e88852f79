#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// How far one send attempt of the older continuation log got.
namespace continuationAttemptPhase {

struct Queued {
    static constexpr std::string_view caseName = "queued";
    friend bool operator==(const Queued&, const Queued&) = default;
};
BOOST_DESCRIBE_STRUCT(Queued, (), ())

struct Sent {
    static constexpr std::string_view caseName = "sent";
    friend bool operator==(const Sent&, const Sent&) = default;
};
BOOST_DESCRIBE_STRUCT(Sent, (), ())

struct Failed {
    static constexpr std::string_view caseName = "failed";
    static constexpr bool positional = true;
    std::string reason;
    friend bool operator==(const Failed&, const Failed&) = default;
};
BOOST_DESCRIBE_STRUCT(Failed, (), (reason))

} // namespace continuationAttemptPhase

using ContinuationAttemptPhase =
    std::variant<continuationAttemptPhase::Queued, continuationAttemptPhase::Sent,
                 continuationAttemptPhase::Failed>;

// One line of the older send-attempt log "continuation.jsonl". Every key is required; dates are
// ISO 8601 texts with whole seconds.
struct ContinuationAttempt {
    using Phase = ContinuationAttemptPhase;

    Uuid id;
    Date date;
    std::string provider; // kept, never interpreted
    std::string target;   // the conversation the message was meant for
    std::string message;
    Phase phase;

    friend bool operator==(const ContinuationAttempt&, const ContinuationAttempt&) = default;
};
BOOST_DESCRIBE_STRUCT(ContinuationAttempt, (), (id, date, provider, target, message, phase))

} // namespace corvane
