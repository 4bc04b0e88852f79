#pragma once

// A ChatGPT desktop port that a test scripts: it answers from its fields, logs every call in
// order, fails a requirement when told, and can hold its next observation until the test lets it
// go, so that the test can act while a delivery waits.

#include "engine/continuation/ChatGPTDesktopPort.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

class ScriptedChatGPTPort final : public ChatGPTDesktopPort {
public:
    std::vector<AccountContext> accountList;
    NativeAgentCapabilities qualified;
    WorkAllowance allowance;
    std::vector<WorkTarget> chats;
    WorkTarget created;
    ChatGPTDesktopObservation observation;
    // Called at every observation, with its number counted from 1, before it answers.
    std::function<void(int)> onObserve;
    // Requirements that fail with the error, by name ("accounts", "refreshUsage", ...).
    std::map<std::string, std::exception_ptr> failures;

    // Every call in order, by requirement name.
    std::vector<std::string> calls;
    std::vector<std::string> sent;

    ScriptedChatGPTPort() {
        for (AgentCapability* capability : {&qualified.discovery, &qualified.delivery, &qualified.usage,
                                            &qualified.completion, &qualified.gui})
            *capability = AgentCapability{true, "Qualified"};
    }

    // The next observation waits, before it answers, until releaseObservation().
    void holdNextObservation() { hold_ = true; }
    void releaseObservation() { parked_.release(0, true); }
    bool observationWaiting() const { return waiting_; }

    asio::awaitable<std::vector<AccountContext>> accounts() override {
        enter("accounts");
        co_return accountList;
    }
    asio::awaitable<NativeAgentCapabilities> capabilities(AccountContext) override {
        calls.emplace_back("capabilities");
        co_return qualified;
    }
    asio::awaitable<WorkAllowance> refreshUsage(AccountContext) override {
        enter("refreshUsage");
        co_return allowance;
    }
    asio::awaitable<std::vector<WorkTarget>> observations(AccountContext) override {
        enter("observations");
        co_return chats;
    }
    asio::awaitable<WorkTarget> createSession(AccountContext, std::string, Uuid) override {
        enter("createSession");
        co_return created;
    }
    asio::awaitable<ChatGPTDesktopObservation> observe(WorkTarget, AccountContext) override {
        enter("observe");
        ++observations_;
        if (std::exchange(hold_, false)) {
            waiting_ = true;
            co_await parked_.wait(0);
            waiting_ = false;
        }
        if (onObserve)
            onObserve(observations_);
        co_return observation;
    }
    asio::awaitable<void> send(WorkTarget, AccountContext, std::string message) override {
        enter("send");
        sent.push_back(std::move(message));
        co_return;
    }

private:
    void enter(const std::string& name) {
        calls.push_back(name);
        if (const auto failure = failures.find(name); failure != failures.end())
            std::rethrow_exception(failure->second);
    }

    bool hold_ = false;
    bool waiting_ = false;
    int observations_ = 0;
    ParkedWaits<int, bool> parked_;
};

} // namespace corvane::testing
