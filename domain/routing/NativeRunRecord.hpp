#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "domain/work/WorkReport.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The durable record of one run started in a native session, written before its process starts;
// no second process is ever started for one record. A record made from its run id, session,
// message, date and executable fingerprint has every optional field absent.
struct NativeRunRecord {
    Uuid runID; // the run's folder is named after it
    NativeSessionRecord session;
    std::string message;
    Date date; // when recorded, before the process started
    std::optional<std::int32_t> processID{};
    std::optional<std::string> processKey{}; // with the process id, tells whether it still runs
    std::optional<Date> observedAt{};
    std::optional<std::string> qualificationNonce{}; // only for a qualification run
    std::string executableFingerprint;
    std::optional<bool> provenUnsent{};             // the message never reached the agent
    std::optional<bool> ownerConfirmedStopped{};    // the user confirmed the process stopped
    std::optional<WorkReport> acknowledgedReport{}; // once the work queue recorded it

    friend bool operator==(const NativeRunRecord&, const NativeRunRecord&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeRunRecord, (),
                      (runID, session, message, date, processID, processKey, observedAt, qualificationNonce,
                       executableFingerprint, provenUnsent, ownerConfirmedStopped, acknowledgedReport))

} // namespace corvane
