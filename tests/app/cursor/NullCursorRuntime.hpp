#pragma once

// A Cursor runtime that does nothing and knows nothing, as one whose backend could not be built:
// every operation returns at once, with no backend, desktop approvals inactive, the default
// snapshot and no decision on hook requests. Stand-ins derive from it and override only what they
// record or answer otherwise.

#include "app/CursorRuntime.hpp"

#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

class NullCursorRuntime : public CursorRuntime {
public:
    boost::asio::awaitable<void> start(AppSettings, bool) override { co_return; }
    boost::asio::awaitable<void> stop() override { co_return; }
    boost::asio::awaitable<void> setPaused(bool) override { co_return; }
    boost::asio::awaitable<void> setDesktopApprovalsEnabled(bool, std::shared_ptr<ApprovalEngine>) override {
        co_return;
    }
    void setApprovalsEnabled(bool) override {}
    boost::asio::awaitable<HookDecision> handleHookRequest(HookRequest, HookPeer,
                                                           std::shared_ptr<ApprovalEngine>) override {
        co_return HookDecision::noDecision;
    }
    std::shared_ptr<CursorExecutionBackend> backend() const override { return nullptr; }
    bool desktopApprovalsActive() const override { return false; }
    // Value-initialised: zeroed before its members are set, so that GCC 12 sees its texts set,
    // which it misses in a brace-initialised one (-Wmaybe-uninitialized).
    boost::asio::awaitable<CursorSnapshot> snapshot() override { co_return CursorSnapshot(); }
    boost::asio::awaitable<void>
    inspectDesktopCreation(CursorTargetReference,
                           std::optional<CursorDesktopCreation::SetupAction>) override {
        co_return;
    }
    boost::asio::awaitable<void> qualifyDesktopApproval(std::string) override { co_return; }
    boost::asio::awaitable<void> qualifyCurrentDesktopApproval() override { co_return; }
};

} // namespace corvane::testing
