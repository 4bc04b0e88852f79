#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/routing/ManagedChatRecord.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/EngineFacilities.hpp"
#include "engine/agents/ManagedChatWorkQueue.hpp"
#include "engine/native/ManagedChats.hpp"
#include "platform/async/Actor.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class AccountRoutingEngine;

// Lets routing projects take charge of existing agent chats in their workspaces. For every
// project and every observed chat of its workspace it keeps one managed chat record in the
// routing engine, with a one-line status, the user's request the chat works on and, once the
// chat stopped on a recorded failure and the project carries approved acceptance criteria and
// checks, the id of the recovery task adopted by the work queue for that request.
//
// Passive: one observe() call is one pass over all projects and chats; a call made while a pass
// runs returns at once. Failures never leave a pass: they end up in the records' status texts
// ("Held: " and the error). An actor; the chats' calls run on its strand.
class ManagedChatEngine final : public Actor {
public:
    static constexpr std::size_t maximumRequestCharacters = 16'000;
    static constexpr std::size_t maximumTitleCharacters = 160;

    // `routing` must outlive the engine. The facilities date the observations and name the
    // recovery tasks and their checks.
    ManagedChatEngine(const asio::any_io_executor& executor, AccountRoutingEngine& routing,
                      std::shared_ptr<ManagedChatWorkQueue> queue, std::shared_ptr<ManagedChats> chats,
                      const EngineFacilities& facilities);

    // One pass over the routing projects and the chats, with the continuation settings and actions
    // of the same moment. Never throws.
    asio::awaitable<void> observe(std::vector<CodexThreadState> chats,
                                  ContinuationConfiguration configuration,
                                  std::vector<ContinuationAction> actions);

private:
    struct Pass {
        RoutingSnapshot snapshot;
        ContinuationConfiguration configuration;
        std::vector<ContinuationAction> actions;
    };

    asio::awaitable<void> manage(const Pass& pass, const ProjectRoutingPolicy& project,
                                 const CodexThreadState& chat);
    asio::awaitable<void> recover(const Pass& pass, const ProjectRoutingPolicy& project,
                                  const CodexThreadState& chat, const ConversationRef& thread,
                                  ManagedChatRecord record);
    // Stores the record; a refusal holds it.
    asio::awaitable<void> save(ManagedChatRecord record);
    // Stores the record with "Held: " and the error as its status, once, ignoring a refusal.
    asio::awaitable<void> hold(ManagedChatRecord record, std::exception_ptr error);

    AccountRoutingEngine* routing_;
    std::shared_ptr<ManagedChatWorkQueue> queue_;
    std::shared_ptr<ManagedChats> chats_;
    std::shared_ptr<const Clock> clock_;
    std::shared_ptr<IdSource> ids_;
    bool processing_ = false;
};

} // namespace corvane
