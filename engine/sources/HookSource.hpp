#pragma once

#include "engine/approval/ApprovalEngine.hpp"
#include "engine/sources/HookDecider.hpp"
#include "platform/async/Actor.hpp"

#include <filesystem>
#include <memory>

namespace corvane {

class HookServer;

// The prompt source of the permission requests that agents send through the hook tool. While it
// runs it owns the hook socket's server: a Claude Code permission request becomes a prompt that
// the approval engine decides, a Cursor request goes to the injected Cursor decision, a Codex
// request gets no decision, and the hook tool's self-test is allowed at once.
//
// An actor; start() and stop() never throw. Its identity in the engine is SourceID::hooks. The
// source may be destroyed while a start or a stop is in flight: its server is then stopped without
// waiting, a start in flight listens no more, and each operation holds the source's state until it
// has ended.
class HookSource final : public Actor {
public:
    HookSource(const asio::any_io_executor& executor, std::shared_ptr<ApprovalEngine> engine,
               std::filesystem::path socket, HookDecider::CursorDecision cursorDecision,
               HookDecider::ClaudeEnabled claudeEnabled, HookDecider::CursorEnabled cursorEnabled = nullptr);
    // A server still running is told to stop, on the strand and without waiting; requests in flight
    // end on their own.
    ~HookSource();
    HookSource(const HookSource&) = delete;
    HookSource& operator=(const HookSource&) = delete;

    // Enables the source in the engine and listens, unless it listens already. A failure shows as
    // the source's status; a later start() tries again.
    asio::awaitable<void> start();
    // Withdraws the source from the engine, which answers its waiting requests with no decision,
    // then stops listening.
    asio::awaitable<void> stop();
    // Whether a server is held. Answered on the caller's executor, without a turn of the strand, so
    // that the watchdog's periodic look wakes no other thread.
    asio::awaitable<bool> isListening();

private:
    // What the operations use, held by every operation until it ends.
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace corvane
