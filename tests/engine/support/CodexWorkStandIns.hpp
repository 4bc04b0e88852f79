#pragma once

// Stand-ins for the Codex side of a work queue that a test or benchmark builds only for what it
// asks of the queue: a profile with a fixed executable and reading, and chats that are never
// reached.

#include "domain/agent/WorkAllowance.hpp"
#include "engine/work/CodexWorkChats.hpp"
#include "engine/work/CodexWorkProfile.hpp"

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace corvane::testing {

// The profile of "/usr/bin/codex"; its allowance is the reading given, else empty evidence.
class FixedCodexProfile final : public CodexWorkProfile {
public:
    explicit FixedCodexProfile(std::function<WorkAllowance()> reading = {})
        : reading_(std::move(reading)) {}

    std::string executable(const ContinuationConfiguration&) const override { return "/usr/bin/codex"; }
    boost::asio::awaitable<WorkAllowance> allowance(ContinuationConfiguration) override {
        co_return reading_ ? reading_() : WorkAllowance{};
    }

private:
    std::function<WorkAllowance()> reading_;
};

// Chats that fail every read and every send.
class UnreachableCodexChats final : public CodexWorkChats {
public:
    boost::asio::awaitable<CodexWorkState> observe(ConversationRef, ContinuationConfiguration) override {
        throw std::runtime_error("No chat is read");
        co_return CodexWorkState{};
    }
    boost::asio::awaitable<void> deliver(ConversationRef, std::string, ContinuationConfiguration) override {
        throw std::runtime_error("Nothing is sent");
        co_return;
    }
};

} // namespace corvane::testing
