#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// The agent product behind a target that the system drives.
enum class AgentProvider { codex, cursor };
BOOST_DESCRIBE_ENUM(AgentProvider, codex, cursor)

inline constexpr std::array<AgentProvider, 2> allAgentProviders{AgentProvider::codex, AgentProvider::cursor};

constexpr std::string_view label(AgentProvider provider) {
    switch (provider) {
    case AgentProvider::codex:
        return "Codex";
    case AgentProvider::cursor:
        return "Cursor";
    }
    return {};
}

} // namespace corvane
