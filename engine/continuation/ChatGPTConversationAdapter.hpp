#pragma once

#include "engine/continuation/ChatGPTDesktopPort.hpp"
#include "networking/native/NativeAgentAdapter.hpp"
#include "platform/async/Actor.hpp"

#include <memory>

namespace corvane {

class AccountRoutingEngine;

// The native agent adapter of ordinary ChatGPT desktop chats (product chatGPTChat). It holds no
// connection of its own: every read, creation and send goes through the optional port. It gates
// those calls (a port is present, the adapter is neither paused nor stopped, the capability is
// qualified, the chat is idle and unchanged, the routing engine admits a fresh allowance) and
// checks every answer of the port against the account and chat asked about, so that a port can
// never hand back another account's chats, usage or state.
//
// Without a port it lists nothing, reports every capability unqualified and refuses allowance,
// observation, creation and delivery with their reasons.
//
// Refusals: Refusal (unavailable) for allowance, creation and observation;
// CodexQueueError::couldNotRun for delivery (nothing was sent); DataFault (invalid) for an
// answer of the port that belongs to another product, account or chat. The port's own failures
// and the routing engine's refusals pass through unchanged.
//
// An actor. It starts paused; pausing and stopping gate only creation and delivery, and
// shutdown() stops both for good.
class ChatGPTConversationAdapter final : public Actor, public NativeAgentAdapter {
public:
    // `port` may be null: the state of this system.
    ChatGPTConversationAdapter(const asio::any_io_executor& executor,
                               std::shared_ptr<AccountRoutingEngine> routing,
                               std::shared_ptr<ChatGPTDesktopPort> port);

    AgentProduct product() const override { return AgentProduct::chatGPTChat; }

    asio::awaitable<std::vector<AccountContext>> accounts() override;
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext account) override;
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext account) override;
    // The target of the port's first chat under the thread text, once it is shown to be a
    // desktop chat of this product and account.
    asio::awaitable<WorkTarget> target(ConversationRef thread, AccountContext account) override;
    // The checked state of every chat of the account; the first failure fails the call.
    asio::awaitable<std::vector<CodexWorkState>> sessions(AccountContext account) override;
    asio::awaitable<WorkTarget> createSession(AccountContext account, std::string workspace,
                                              AgentExecutionSurface surface, Uuid reservationID) override;
    asio::awaitable<CodexWorkState> observe(WorkTarget target, AccountContext account) override;
    // Sends the message to an idle chat once a fresh allowance is admitted, after checking again,
    // just before the send, that the adapter still runs and the chat has not moved on meanwhile.
    // The run id is not used.
    asio::awaitable<void> deliver(WorkTarget target, AccountContext account, std::string message,
                                  Uuid runID) override;
    asio::awaitable<void> setPaused(bool paused) override;
    asio::awaitable<void> shutdown() override;

private:
    // The bodies, run on the strand.
    asio::awaitable<WorkAllowance> refreshUsageNow(const AccountContext& account);
    asio::awaitable<CodexWorkState> observeNow(const WorkTarget& target, const AccountContext& account);
    bool gateClosed() const { return !port_ || paused_ || stopped_; }

    std::shared_ptr<ChatGPTDesktopPort> port_;
    std::shared_ptr<AccountRoutingEngine> routing_;
    bool paused_ = true;
    bool stopped_ = false;
};

} // namespace corvane
