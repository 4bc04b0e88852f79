#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace corvane {

// One process instance: its id and its start time to the microsecond. An id alone is not enough,
// because once a process ends the id can be given to another one. Records of agent processes the
// system starts or observes keep one, to tell later whether that very process still runs: it does
// exactly when the identity read afresh for its pid is equal. Reading identities from the kernel
// is left to the callers.
struct CursorProcessIdentity {
    std::int32_t pid = 0;
    std::int64_t startedSeconds = 0;      // whole seconds since the Unix epoch
    std::int32_t startedMicroseconds = 0; // 0 to 999999

    // "812-12-345": pid, start seconds and start microseconds in decimal, joined by "-". Equal keys
    // mean the same process instance.
    std::string key() const;

    friend bool operator==(const CursorProcessIdentity&, const CursorProcessIdentity&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorProcessIdentity, (), (pid, startedSeconds, startedMicroseconds))

} // namespace corvane

template <>
struct std::hash<corvane::CursorProcessIdentity> : corvane::RecordHash<corvane::CursorProcessIdentity> {};
