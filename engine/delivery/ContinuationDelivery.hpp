#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/continuation/ContinuationPorts.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class AccountRoutingEngine;
class CodexExecutionBackend;
class CursorExecutionBackend;
class NativeExecutionRegistry;

// The continuation engine's way to the chats of every agent: it finds each chat's backend, keeps
// automatic messages within the surfaces this release serves, and binds every automatic message to
// exactly one admitted account before it goes.
//
// A chat is routed by the form of its reference: a native session reference goes to the native
// registry, a Cursor key to the Cursor backend, a Codex chat id or an account-scoped
// "codex-context:" key to the Codex backend.
//
// A value: it holds its parts strongly and keeps no state between calls. Every operation runs on
// its caller's executor and leaves it only at the awaits of the parts; each takes copies of the
// parts it needs, so the value may go while an operation runs.
struct ContinuationDelivery {
    std::shared_ptr<CodexExecutionBackend> codex;
    std::shared_ptr<AccountRoutingEngine> routing;
    std::shared_ptr<NativeExecutionRegistry> registry;
    std::shared_ptr<CursorExecutionBackend> cursor; // absent without the Cursor integration
    // The clock that dates allowance readings, the ids of native runs, and the user who owns the
    // chats that are delivered to.
    EngineFacilities facilities;
    // Fixed when the engines were built.
    ContinuationConfiguration continuation;
    WorkQueueConfiguration workQueue;

    // Every chat: the Codex backend's scan (dropped, when Codex is not installed, while no
    // verified Codex account exists and automatic resuming is off), then Cursor's chats (none when
    // Cursor fails: its own snapshot reports why), then the native sessions.
    boost::asio::awaitable<ContinuationScan> scan(ContinuationConfiguration configuration) const;
    // What a dispatch to the chat runs: a Codex chat's program (CodexExecutionBackend::program);
    // nothing for other chats, whose backends resolve their programs as they run them.
    boost::asio::awaitable<DispatchProgram> program(ConversationRef thread,
                                                    ContinuationConfiguration configuration) const;
    // One chat as its backend reads it. Here and below, `program` is what the dispatch began with
    // (program()); each operation resolves its own without one.
    boost::asio::awaitable<CodexThreadState>
    read(ConversationRef thread, ContinuationConfiguration configuration, DispatchProgram program = {}) const;
    // Sends one message into the chat, when this release delivers to its surface; `admitted` is
    // the account admit() admitted for this send, which the chat's backend then does not admit
    // again.
    boost::asio::awaitable<void> queue(ConversationRef thread, std::string message,
                                       ContinuationConfiguration configuration,
                                       std::optional<Uuid> admitted = std::nullopt,
                                       DispatchProgram program = {}) const;
    // Shows a Codex chat in its desktop app (CodexExecutionBackend::openThread); nothing for other
    // chats.
    boost::asio::awaitable<void> prepare(ConversationRef thread, ContinuationConfiguration configuration,
                                         DispatchProgram program = {}) const;
    // Has the app that served a Codex chat's turn unload the chat once the turn is over
    // (CodexExecutionBackend::unloadThread); nothing for other chats.
    boost::asio::awaitable<void> unload(ConversationRef thread,
                                        ContinuationConfiguration configuration) const;
    // Why the chat's tool cannot be given the message, in one sentence: a Codex conversation's
    // message must fit the codex tool's command line. Nothing for other chats.
    static std::optional<std::string> refusal(const ConversationRef& thread, std::string_view message);
    // The account context admitted for an automatic message to the chat.
    boost::asio::awaitable<std::optional<Uuid>> admit(ConversationRef thread, CodexThreadState chat,
                                                      std::string message,
                                                      ContinuationConfiguration configuration,
                                                      DispatchProgram program = {}) const;
    // admit() of a chat as discovered, its key read here: Refusal (invalid) unknownForm for a key
    // of no known form, which then never reaches a backend.
    boost::asio::awaitable<std::optional<Uuid>> admit(CodexThreadState chat, std::string message,
                                                      ContinuationConfiguration configuration) const;
    // Binds an automatic delivery to one admitted account context: (target, fresh allowance,
    // message) to the admitted context's id.
    boost::asio::awaitable<Uuid> accountCheck(WorkTarget target, WorkAllowance allowance,
                                              std::optional<std::string> message) const;

    // The continuation engine's ports over a copy of this delivery: its chats (with the refusal of
    // messages a tool cannot be given), admission, opening and unloading, the routing engine,
    // interactive desktops and stamped desktop messages, and no work queue.
    ContinuationPorts ports() const;
};

} // namespace corvane
