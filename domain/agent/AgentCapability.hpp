#pragma once

#include <boost/describe/class.hpp>
#include <string>

namespace corvane {

// Whether something may be done now, with a reason a user can read: why not, or what makes it
// qualified. Engines publish these instead of failing. `AgentCapability{.reason = text}` is
// the refusal with that reason.
struct AgentCapability {
    bool qualified = false;
    std::string reason;

    friend bool operator==(const AgentCapability&, const AgentCapability&) = default;
};
BOOST_DESCRIBE_STRUCT(AgentCapability, (), (qualified, reason))

} // namespace corvane
