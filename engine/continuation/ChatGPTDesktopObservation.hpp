#pragma once

#include "domain/agent/CodexWorkState.hpp"

#include <optional>
#include <string>

namespace corvane {

// What a ChatGPT desktop port reports about one chat: whose chat it is and what it is doing.
struct ChatGPTDesktopObservation {
    std::string nativeAccountID;               // the ChatGPT account the chat belongs to
    std::optional<std::string> organizationID; // that account's organization, if any
    std::string nativeConversationID;          // the chat's own id in ChatGPT
    CodexWorkState work;                       // the chat's thread state, workspace and phase

    friend bool operator==(const ChatGPTDesktopObservation&, const ChatGPTDesktopObservation&) = default;
};

} // namespace corvane
