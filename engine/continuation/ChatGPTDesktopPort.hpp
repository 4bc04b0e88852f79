#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/NativeAgentCapabilities.hpp"
#include "engine/continuation/ChatGPTDesktopObservation.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

namespace corvane {

// How the ChatGPT conversation adapter would reach an ordinary ChatGPT desktop app. The system
// has no implementation: without one the adapter refuses everything with its reasons.
//
// What an implementation must give: accounts of the product chatGPTChat; an allowance whose
// `accountID` is the account's native account id; chats as work targets whose thread is a
// desktop native session reference of chatGPTChat, whose account context is the account's id and
// which carry their conversation id; observations naming the chat's account, organization,
// conversation, thread and workspace. The adapter checks each answer against what it asked and
// refuses an answer about anything else.
//
// Every requirement is awaited on the adapter's executor and may suspend.
class ChatGPTDesktopPort {
public:
    virtual ~ChatGPTDesktopPort() = default;

    virtual boost::asio::awaitable<std::vector<AccountContext>> accounts() = 0;
    // Never fails.
    virtual boost::asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext account) = 0;
    virtual boost::asio::awaitable<WorkAllowance> refreshUsage(AccountContext account) = 0;
    // The account's chats.
    virtual boost::asio::awaitable<std::vector<WorkTarget>> observations(AccountContext account) = 0;
    // A new chat of the account in the workspace.
    virtual boost::asio::awaitable<WorkTarget> createSession(AccountContext account, std::string workspace,
                                                             Uuid reservationID) = 0;
    virtual boost::asio::awaitable<ChatGPTDesktopObservation> observe(WorkTarget target,
                                                                      AccountContext account) = 0;
    // Sends one message into the chat.
    virtual boost::asio::awaitable<void> send(WorkTarget target, AccountContext account,
                                              std::string message) = 0;

protected:
    ChatGPTDesktopPort() = default;
    ChatGPTDesktopPort(const ChatGPTDesktopPort&) = default;
    ChatGPTDesktopPort& operator=(const ChatGPTDesktopPort&) = default;
};

} // namespace corvane
