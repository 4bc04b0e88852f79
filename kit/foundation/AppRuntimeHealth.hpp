#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <boost/describe/enum.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class Clock;

// A summary of how well the application runs, with the issues found. Its JSON form is like
// OperationReceipt's.
struct AppRuntimeHealth {
    enum class Phase { ready, degraded, blocked };
    BOOST_DESCRIBE_NESTED_ENUM(Phase, ready, degraded, blocked)

    struct Issue {
        std::string id;
        std::string summary;
        std::optional<std::string> suggestedAction;
        friend bool operator==(const Issue&, const Issue&) = default;
    };

    Phase phase = Phase::ready;
    Date checkedAt;
    std::vector<Issue> issues;

    // A healthy application checked now, made anew on every call.
    static AppRuntimeHealth ready(const Clock& clock);

    friend bool operator==(const AppRuntimeHealth&, const AppRuntimeHealth&) = default;
};
BOOST_DESCRIBE_STRUCT(AppRuntimeHealth::Issue, (), (id, summary, suggestedAction))
BOOST_DESCRIBE_STRUCT(AppRuntimeHealth, (), (phase, checkedAt, issues))

} // namespace corvane
