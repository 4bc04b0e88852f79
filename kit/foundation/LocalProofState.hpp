#pragma once

#include "domain/core/Date.hpp"
#include "kit/foundation/OperationReceipt.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// What is known locally about how far a transfer route can be trusted. Its JSON form is like
// OperationReceipt's.
struct LocalProofState {
    enum class Trust { notApplicable, unverified, verified, encrypted, blocked };
    BOOST_DESCRIBE_NESTED_ENUM(Trust, notApplicable, unverified, verified, encrypted, blocked)

    OperationReceipt::Route route = OperationReceipt::Route::unknown;
    Trust trust = Trust::unverified;
    bool isOfflineCapable = false;
    Date timestamp;
    std::optional<std::string> peerLabel;
    std::optional<std::string> destinationLabel;
    std::vector<std::string> evidenceIDs;

    friend bool operator==(const LocalProofState&, const LocalProofState&) = default;
};
BOOST_DESCRIBE_STRUCT(LocalProofState, (),
                      (route, trust, isOfflineCapable, timestamp, peerLabel, destinationLabel, evidenceIDs))

} // namespace corvane
