#pragma once

#include "domain/core/Date.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// One usage window of an agent account's allowance, as its producer reported it.
struct WorkAllowanceWindow {
    static constexpr double fiveHourMinutes = 300;
    static constexpr double weeklyMinutes = 10080;

    std::string name;
    double usedPercent = 0; // valid evidence holds 0 to 100
    Date resetsAt;
    std::optional<double> durationMinutes{};

    // The display text: "Weekly · " or "5-hour · " before the name for a window of exactly
    // 10080 or 300 minutes, else the name.
    std::string label() const;

    // Whether the reading can be believed at `now`: a finite used percentage from 0 to 100 and a
    // reset still to come.
    bool isPlausible(Date now) const;

    friend bool operator==(const WorkAllowanceWindow&, const WorkAllowanceWindow&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkAllowanceWindow, (), (name, usedPercent, resetsAt, durationMinutes))

} // namespace corvane
