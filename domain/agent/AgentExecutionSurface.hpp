#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// How a target is driven: through the agent's desktop app, or through a command-line run the
// system starts and watches.
enum class AgentExecutionSurface { desktop, cli };
BOOST_DESCRIBE_ENUM(AgentExecutionSurface, desktop, cli)

inline constexpr std::array<AgentExecutionSurface, 2> allAgentExecutionSurfaces{
    AgentExecutionSurface::desktop, AgentExecutionSurface::cli};

constexpr std::string_view label(AgentExecutionSurface surface) {
    switch (surface) {
    case AgentExecutionSurface::desktop:
        return "Local desktop";
    case AgentExecutionSurface::cli:
        return "Managed CLI";
    }
    return {};
}

} // namespace corvane
