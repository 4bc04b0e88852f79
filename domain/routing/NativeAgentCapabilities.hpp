#pragma once

#include "domain/agent/AgentCapability.hpp"

#include <boost/describe/class.hpp>

namespace corvane {

// What a native agent adapter can do for one account now. A default-made value has all five
// unqualified, each with its own reason.
struct NativeAgentCapabilities {
    AgentCapability discovery{.reason = "Native discovery needs qualification"}; // find and reserve sessions
    AgentCapability delivery{.reason = "Native delivery needs qualification"}; // deliver messages to sessions
    AgentCapability usage{.reason = "Fresh included-usage source needs qualification"}; // read fresh usage
    AgentCapability completion{.reason = "Native completion needs qualification"};      // tell a run's end
    AgentCapability gui{.reason = "GUI execution needs qualification"}; // run through the GUI app

    friend bool operator==(const NativeAgentCapabilities&, const NativeAgentCapabilities&) = default;
};
BOOST_DESCRIBE_STRUCT(NativeAgentCapabilities, (), (discovery, delivery, usage, completion, gui))

} // namespace corvane
