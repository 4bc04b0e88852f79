/*
 * Builds the worlds in which dispatch tests run a queue engine against a scripted chat world, in
 * three layers: plain sends, sends routed through a project, and handoffs from one chat to
 * another. Constructors prepare the planted queue and the callbacks; a test may adjust these, then
 * calls begin, which stores the queue and starts the engine. Dispatching and reading tasks need
 * that engine, so they come after begin, whereas routing commands already work during
 * construction. Coroutines are driven to their end on the scene's io context, so tests read as
 * plain sequential code.
 */
#include "tests/engine/work/DispatchScene.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingConfiguration.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace corvane::testing::work {

using samples::uuid;

DispatchScene::DispatchScene() {
    planted.configuration.enabled = true;
    planted.configuration.observeOnly = false;
    planted.configuration.subscriptionOnlyVerified = true;
    planted.configuration.maximumUsedPercent = 80;
    world.chats["chat-a"] = chatIn("chat-a", workspace);
    // The callback holds a pointer to this scene, so the scene must stay at its address while the
    // callback is in use. Reads are counted before the failure is thrown, so failed ones count
    // too.
    allowance = [this](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
        ++allowanceReads;
        if (allowanceFailure)
            throw std::runtime_error(*allowanceFailure);
        co_return freshAllowance();
    };
}

// Ten percent used is well below the configured maximum of 80, and the reading is stamped with the
// scene's clock, so it is current whenever it is taken.
WorkAllowance DispatchScene::freshAllowance() const {
    return WorkAllowance{
        .observedAt = clock.now(),
        .subscription = true,
        .windows = {WorkAllowanceWindow{
            .name = "5h", .usedPercent = 10, .resetsAt = clock.now().advanced(3600), .durationMinutes = 300}},
        .source = "test"};
}

void DispatchScene::begin(std::vector<WorkItem> tasks, bool withRouting, bool withNative, bool withCursor) {
    // Targets chosen beforehand are kept; chatA is just the fallback.
    if (planted.targets.empty())
        planted.targets = {chatA};
    planted.items = std::move(tasks);
    queue.plant(planted);
    // The flags go to start in the reverse of the order begin takes them. They are all bools, so a
    // mix-up would still compile.
    start(withCursor, withNative, withRouting);
    if (interactive)
        run(io, queueEngine->setInteractive(true));
}

bool DispatchScene::dispatch(unsigned id) {
    // Reads the task afresh, so that the dispatch works on what is stored now. The id must exist,
    // since the result is dereferenced unchecked.
    const WorkItem task = *run(io, queueEngine->item(uuid(id)));
    return run(io, queueEngine->dispatchNext(task, cycle));
}

WorkItem DispatchScene::stored(unsigned id) {
    return *run(io, queueEngine->item(uuid(id)));
}

std::string DispatchScene::reason(unsigned id) {
    return stored(id).reason;
}

std::size_t DispatchScene::events(RoutingMetricEvent::Kind kind) {
    // A snapshot without events counts as zero rather than as a failure.
    const auto all = run(io, routing->snapshot()).events.value_or(std::vector<RoutingMetricEvent>{});
    return static_cast<std::size_t>(std::ranges::count(all, kind, &RoutingMetricEvent::kind));
}

std::size_t DispatchScene::submissions(const std::string& thread) const {
    // Compares whole entries, so a thread whose name merely starts with the given one is not
    // counted.
    return static_cast<std::size_t>(std::ranges::count(world.calls, "submit " + thread));
}

void addProject(DispatchScene& scene, asio::io_context& routingIo) {
    // The id 60 is the one that routed tasks carry, which ties them to this project.
    run(routingIo, scene.routing->command(routingCommand::Project{ProjectRoutingPolicy{
                       .id = uuid(60), .name = "Project", .workspace = scene.workspace}}));
}

RoutedScene::RoutedScene() {
    addProject(*this, io);
    // Replaces the callback of the base scene, so reads here neither raise its counter nor honour
    // its planned failure. The account id is added to an otherwise identical reading.
    allowance = [this](ContinuationConfiguration) -> asio::awaitable<WorkAllowance> {
        WorkAllowance reading = freshAllowance();
        reading.accountID = "acct-70";
        co_return reading;
    };
}

WorkItem RoutedScene::routed(unsigned id, std::string thread) const {
    WorkItem item = task(id, std::move(thread));
    item.routing = TaskRouting{uuid(60), std::nullopt, 0};
    return item;
}

void RoutedScene::sendRoutes() {
    RoutingConfiguration sending;
    sending.observeOnly = false;
    run(io, routing->command(routingCommand::Configure{sending}));
}

RouteDecision RoutedScene::latestDecision() {
    const std::vector<RouteDecision> decisions = run(io, routing->snapshot()).decisions;
    // The check does not end the function, so an empty list falls through to a default decision
    // instead of reading a last element that is not there.
    EXPECT_FALSE(decisions.empty());
    return decisions.empty() ? RouteDecision{} : decisions.back();
}

std::vector<HandoffRecord> RoutedScene::handoffs() {
    return run(io, routing->snapshot()).handoffs;
}

HandoffScene::HandoffScene() {
    sendRoutes();
    WorkTarget source = codexChat(queue, "chat-x", workspace);
    source.product = AgentProduct::chatGPTChat; // of no account the router knows
    // Filling the list here keeps begin from planting chatA alone.
    planted.targets = {chatA, source};
    world.chats["chat-x"] = chatIn("chat-x", workspace, CodexWorkState::Phase::completed);
    world.chats["chat-x"].thread.latestTurn = "turn-1";
    // The verdict is read when the query runs, so a test can change it after construction. The
    // counter shows how often the source was asked.
    sourceStop = [this](WorkTarget target, ContinuationConfiguration) -> asio::awaitable<bool> {
        EXPECT_EQ(target.thread.key(), "chat-x");
        ++stopQueries;
        co_return stopVerdict;
    };
}

// A task whose last run went to chat-x. Passing "turn-1" makes the observed turn equal the chat's
// latest one; another value or none makes them differ.
WorkItem HandoffScene::submitted(std::optional<std::string> observedTurn) const {
    WorkItem item = routed(1, "chat-x");
    WorkRun last = sentRun(20, "chat-x", ContinuationState::resumed);
    last.delivery.observedTurn = std::move(observedTurn);
    last.accountContextID = account;
    item.runs = {last};
    // The same account stands on the run and in the data list, so the history of the task is
    // consistent.
    item.dataAccountIDs = std::vector<Uuid>{account};
    WorkCheckpoint checkpoint;
    checkpoint.completed = "The parser";
    checkpoint.remaining = "The writer";
    item.checkpoint = checkpoint;
    return item;
}

} // namespace corvane::testing::work
