#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Hash.hpp"
#include "engine/approval/SourceStatus.hpp"

#include <boost/describe/class.hpp>
#include <optional>

namespace corvane {

// What the approval engine knows of one prompt source: its last status and the last time it said
// it was alive. The watchdog reads the heartbeat to tell a stalled source.
struct SourceHealth {
    SourceStatus status;
    std::optional<Date> heartbeat;

    friend bool operator==(const SourceHealth&, const SourceHealth&) = default;
};
BOOST_DESCRIBE_STRUCT(SourceHealth, (), (status, heartbeat))

} // namespace corvane

template <>
struct std::hash<corvane::SourceHealth> : corvane::RecordHash<corvane::SourceHealth> {};
