#pragma once

// The queues that dispatch tests start from, built on the shared work queue world.

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/routing/RoutingMetricEvent.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::work {

// What a task that was sent and accepted by a Codex chat waits with.
inline const std::string acceptedByCodex = "Accepted by Codex; waiting for the matching turn";

// A running queue with the idle desktop chat chat-a enrolled, the desktop available, and a
// queue-wide allowance reading that the allowance gate accepts.
class DispatchScene : public QueueEngineWorld {
public:
    std::string workspace = queue.directory("ws");
    WorkTarget chatA = codexChat(queue, "chat-a", workspace);
    WorkQueueSnapshot planted;
    ContinuationConfiguration cycle{.codexHome = queue.codexHome};
    int allowanceReads = 0;
    std::optional<std::string> allowanceFailure;
    bool interactive = true;

    DispatchScene();

    // A reading of the 5-hour window at 10 percent, taken now.
    WorkAllowance freshAllowance() const;

    // Plants chat-a (unless other targets were planted), the tasks, and starts the engine.
    void begin(std::vector<WorkItem> tasks, bool withRouting = false, bool withNative = true,
               bool withCursor = true);
    // Offers the stored task to dispatchNext.
    bool dispatch(unsigned id);
    WorkItem stored(unsigned id);
    std::string reason(unsigned id);
    std::size_t events(RoutingMetricEvent::Kind kind);
    // How often the world was asked to submit to the chat.
    std::size_t submissions(const std::string& thread) const;
};

// Makes the routing project 60, whose workspace is the scene's.
void addProject(DispatchScene& scene, asio::io_context& routingIo);

// A scene whose Codex home serves account 70, which the routing project 60 routes to.
class RoutedScene : public DispatchScene {
public:
    Uuid account = registerAccount(70, queue.codexHome);

    RoutedScene();

    // A queued task of the thread routed in project 60.
    WorkItem routed(unsigned id, std::string thread) const;
    // Lets the router's decisions be acted on rather than only shown.
    void sendRoutes();
    RouteDecision latestDecision();
    std::vector<HandoffRecord> handoffs();
};

// A routed task whose last run was submitted to its own chat chat-x, which stopped (completed) on
// turn-1 and is enrolled as a chat of a product no account serves, so never a destination itself: the
// router moves the task to chat-a. The stop check answers `stopVerdict` and counts its queries.
class HandoffScene : public RoutedScene {
public:
    int stopQueries = 0;
    bool stopVerdict = true;

    HandoffScene();

    // Task 1 of chat-x with a run on account 70 whose delivery saw `observedTurn`.
    WorkItem submitted(std::optional<std::string> observedTurn) const;
};

} // namespace corvane::testing::work
