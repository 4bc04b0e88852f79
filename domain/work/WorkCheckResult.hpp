#pragma once

#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// An agent's result for one check of its task.
struct WorkCheckResult {
    Uuid checkID; // the WorkCheck answered
    bool passed = false;
    std::string evidence; // command output, artifact paths or other evidence
    std::optional<std::int64_t> exitCode;

    friend bool operator==(const WorkCheckResult&, const WorkCheckResult&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkCheckResult, (), (checkID, passed, evidence, exitCode))

} // namespace corvane
