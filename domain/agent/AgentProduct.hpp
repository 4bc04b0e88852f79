#pragma once

#include "domain/core/EnumText.hpp"

#include <array>
#include <string_view>

namespace corvane {

// The agent products whose accounts the router knows. The raw text is the case name.
enum class AgentProduct { codex, chatGPTWork, chatGPTChat, claudeCode, cursor };
BOOST_DESCRIBE_ENUM(AgentProduct, codex, chatGPTWork, chatGPTChat, claudeCode, cursor)

inline constexpr std::array<AgentProduct, 5> allAgentProducts{AgentProduct::codex, AgentProduct::chatGPTWork,
                                                              AgentProduct::chatGPTChat,
                                                              AgentProduct::claudeCode, AgentProduct::cursor};

// The maker of the product, as allowance pool keys name it.
constexpr std::string_view vendorWord(AgentProduct product) {
    switch (product) {
    case AgentProduct::codex:
    case AgentProduct::chatGPTWork:
    case AgentProduct::chatGPTChat:
        return "openai";
    case AgentProduct::claudeCode:
        return "anthropic";
    case AgentProduct::cursor:
        return "cursor";
    }
    return {};
}

// The product's name as the windows show it.
constexpr std::string_view label(AgentProduct product) {
    switch (product) {
    case AgentProduct::codex:
        return "Codex";
    case AgentProduct::chatGPTWork:
        return "ChatGPT Work";
    case AgentProduct::chatGPTChat:
        return "ChatGPT";
    case AgentProduct::claudeCode:
        return "Claude Code";
    case AgentProduct::cursor:
        return "Cursor";
    }
    return {};
}

} // namespace corvane
