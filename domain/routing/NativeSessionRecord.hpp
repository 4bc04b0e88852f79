#pragma once

#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The stored state of one native session, kept by the native adapters under its reference.
// `NativeSessionRecord{reference, target, account}` is a new session with no conversation and no
// runs.
struct NativeSessionRecord {
    NativeSessionReference reference;
    WorkTarget target;                                 // its thread is the reference's key
    AccountContext account;                            // as it was when the session was reserved
    std::optional<std::string> nativeConversationID{}; // while present, each new run resumes it
    std::vector<Uuid> runIDs{};                        // in the order started; the last is the latest

    friend bool operator==(const NativeSessionRecord&, const NativeSessionRecord&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeSessionRecord, (), (reference, target, account, nativeConversationID, runIDs))

} // namespace corvane
