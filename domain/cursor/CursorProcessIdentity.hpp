#pragma once

#include "domain/core/Hash.hpp"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// One process instance: its id and its start time to the microsecond. An id alone is not enough,
// because once a process ends the id can be given to another one. Records of agent processes the
// system starts or observes keep one, to tell later whether that very process still runs.
struct CursorProcessIdentity {
    std::int32_t pid = 0;
    std::int64_t startedSeconds = 0;     // whole seconds since the Unix epoch
    std::int32_t startedMicroseconds = 0; // 0 to 999999

    // The identity of the process that has this id now, read from the kernel on every call;
    // nothing when there is no such process or it cannot be inspected.
    static std::optional<CursorProcessIdentity> lookup(std::int32_t processID);
    // The same lookup, under the name the process-identity callers use.
    static std::optional<CursorProcessIdentity> read(std::int32_t processID) { return lookup(processID); }

    // Whether this very process still runs: a process has the pid now and started at the same instant.
    bool isRunning() const;

    // "812-12-345": pid, start seconds and start microseconds in decimal, joined by "-". Equal keys
    // mean the same process instance.
    std::string key() const;

    friend bool operator==(const CursorProcessIdentity&, const CursorProcessIdentity&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorProcessIdentity, (), (pid, startedSeconds, startedMicroseconds))

} // namespace corvane

template <>
struct std::hash<corvane::CursorProcessIdentity> : corvane::RecordHash<corvane::CursorProcessIdentity> {};
