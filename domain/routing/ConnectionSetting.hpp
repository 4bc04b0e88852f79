/*
 * Models one edit to an account's connection as a variant, so a value carries exactly one field
 * together with its new content. The alternatives share one shape: a case name, a positional flag
 * and a single described member. Two settings are equal only when they hold the same alternative
 * with equal content.
 */
#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// One editable field of an account's execution connection; each case names the AccountContext
// field it sets.
namespace connectionSetting {

// Sets `enabled`.
struct Enabled {
    // Static, so it takes no part in the comparison or in the described members.
    static constexpr std::string_view caseName = "enabled";
    static constexpr bool positional = true;
    // The router refuses a disabled account before it tests anything else.
    bool enabled = false;
    friend bool operator==(const Enabled&, const Enabled&) = default;
};
BOOST_DESCRIBE_STRUCT(Enabled, (), (enabled))

// Sets `name`.
struct Name {
    static constexpr std::string_view caseName = "name";
    static constexpr bool positional = true;
    std::string name;
    friend bool operator==(const Name&, const Name&) = default;
};
BOOST_DESCRIBE_STRUCT(Name, (), (name))

// Sets `priority`.
struct Priority {
    static constexpr std::string_view caseName = "priority";
    static constexpr bool positional = true;
    // A lower number ranks earlier in `AccountRouter::precedes`.
    std::int64_t priority = 0;
    friend bool operator==(const Priority&, const Priority&) = default;
};
BOOST_DESCRIBE_STRUCT(Priority, (), (priority))

// Sets `maximumConcurrentTasks`.
struct Concurrency {
    // Differs from the name of the field it sets, so neither can be derived from the other.
    static constexpr std::string_view caseName = "concurrency";
    static constexpr bool positional = true;
    std::int64_t maximumConcurrentTasks = 0;
    friend bool operator==(const Concurrency&, const Concurrency&) = default;
};
BOOST_DESCRIBE_STRUCT(Concurrency, (), (maximumConcurrentTasks))

// Sets `surfaces`.
struct Surfaces {
    static constexpr std::string_view caseName = "surfaces";
    static constexpr bool positional = true;
    // Compared in order, so the same surfaces listed differently make unequal settings. An account
    // with an empty list is refused by the router on every surface.
    std::vector<AgentExecutionSurface> surfaces;
    friend bool operator==(const Surfaces&, const Surfaces&) = default;
};
BOOST_DESCRIBE_STRUCT(Surfaces, (), (surfaces))

// Sets `allowUsageNavigation`.
struct UsageNavigation {
    static constexpr std::string_view caseName = "usageNavigation";
    static constexpr bool positional = true;
    bool allowUsageNavigation = false;
    friend bool operator==(const UsageNavigation&, const UsageNavigation&) = default;
};
BOOST_DESCRIBE_STRUCT(UsageNavigation, (), (allowUsageNavigation))

} // namespace connectionSetting

using ConnectionSetting = std::variant<connectionSetting::Enabled, connectionSetting::Name,
                                       connectionSetting::Priority, connectionSetting::Concurrency,
                                       connectionSetting::Surfaces, connectionSetting::UsageNavigation>;

} // namespace corvane
