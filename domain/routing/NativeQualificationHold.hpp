#pragma once

#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// A hold on a native session whose qualification run still needs the user's attention.
struct NativeQualificationHold {
    std::string id; // the held session's reference key
    Uuid accountID;
    Uuid runID; // the qualification run, the session's latest
    std::string reason;

    friend bool operator==(const NativeQualificationHold&, const NativeQualificationHold&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeQualificationHold, (), (id, accountID, runID, reason))

} // namespace corvane
