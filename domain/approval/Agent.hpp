#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// The agents the system supervises.
enum class Agent { claudeCode, codex, cursor };
BOOST_DESCRIBE_ENUM(Agent, claudeCode, codex, cursor)

inline constexpr std::array<Agent, 3> allAgents{Agent::claudeCode, Agent::codex, Agent::cursor};

constexpr std::string_view displayName(Agent agent) {
    switch (agent) {
    case Agent::claudeCode:
        return "Claude Code";
    case Agent::codex:
        return "Codex";
    case Agent::cursor:
        return "Cursor";
    }
    return {};
}

// How a prompt was seen: sent by the agent's hook, read from a terminal screen, or read from a
// desktop app's window.
enum class Channel { hook, screen, accessibility };
BOOST_DESCRIBE_ENUM(Channel, hook, screen, accessibility)

} // namespace corvane
