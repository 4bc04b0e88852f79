#pragma once

#include "domain/agent/WorkAllowanceWindow.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// A ceiling on the used percentage of the allowance windows it matches: those of one pool name
// (or any), of one length in minutes (or any).
struct AllowanceCap {
    std::optional<std::string> pool{};
    std::optional<std::int64_t> durationMinutes{};
    double percent = 0;

    // The length of a weekly window, in minutes.
    static constexpr std::int64_t weeklyMinutes = 10080;

    // A usable ceiling is a finite percent from 1 to 100.
    static bool isValidPercent(double percent);

    // The pool name; else the minutes in decimal ("300"); else "all". Caps of one pool with
    // different lengths share an id.
    std::string id() const;

    // Whether the cap applies to the window: the pool is absent or equals its name exactly, and
    // the length is absent or equals the length the window reports (a window that reports none
    // matches only caps without one).
    bool matches(const WorkAllowanceWindow& window) const;

    friend bool operator==(const AllowanceCap&, const AllowanceCap&) = default;
};
BOOST_DESCRIBE_STRUCT(AllowanceCap, (), (pool, durationMinutes, percent))

} // namespace corvane
