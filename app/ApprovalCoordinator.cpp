#include "app/ApprovalCoordinator.hpp"

#include "engine/approval/ApprovalEngine.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <ranges>

namespace corvane {

namespace asio = boost::asio;

// One consumer task: stop() marks it cancelled, after which it drops whatever still arrives and
// ends with its stream.
struct ApprovalCoordinator::Consumer {
    bool cancelled = false;
};

std::shared_ptr<ApprovalCoordinator>
ApprovalCoordinator::create(asio::any_io_executor main, std::shared_ptr<ApprovalEngine> engine,
                            ActivityLog log, SaveFailureTracker& saveFailures, Services services) {
    return std::make_shared<ApprovalCoordinator>(Token{}, std::move(main), std::move(engine), std::move(log),
                                                 saveFailures, std::move(services));
}

ApprovalCoordinator::ApprovalCoordinator(Token, asio::any_io_executor main,
                                         std::shared_ptr<ApprovalEngine> engine, ActivityLog log,
                                         SaveFailureTracker& saveFailures, Services services)
    : main_(std::move(main))
    , engine_(std::move(engine))
    , log_(std::move(log))
    , saveFailures_(saveFailures)
    , services_(std::move(services)) {}

ApprovalCoordinator::~ApprovalCoordinator() = default;

void ApprovalCoordinator::start() {
    try {
        auto entries = log_.load(recentLimit);
        std::ranges::reverse(entries);
        recent_.set(std::move(entries));
    } catch (const std::exception& error) {
        services_.appLog->error("Activity log unreadable: " + std::string(error.what()));
    }
    saveFailures_.attempt([log = log_] { log.rotateIfNeeded(); });

    auto snapshots = std::make_shared<Consumer>();
    auto finished = std::make_shared<Consumer>();
    tasks_.push_back(snapshots);
    tasks_.push_back(finished);
    asio::co_spawn(main_, followSnapshots(weak_from_this(), engine_, std::move(snapshots)), asio::detached);
    asio::co_spawn(main_, followFinished(weak_from_this(), engine_, std::move(finished)), asio::detached);
}

void ApprovalCoordinator::stop() {
    for (const auto& task : tasks_)
        task->cancelled = true;
    tasks_.clear();
    awake_.reset();
}

asio::awaitable<void> ApprovalCoordinator::followSnapshots(std::weak_ptr<ApprovalCoordinator> coordinator,
                                                           std::shared_ptr<ApprovalEngine> engine,
                                                           std::shared_ptr<Consumer> consumer) {
    auto stream = co_await engine->snapshots();
    while (!consumer->cancelled) {
        auto snapshot = co_await stream.next();
        if (!snapshot || consumer->cancelled)
            break;
        if (const auto self = coordinator.lock()) {
            self->snapshot_.set(std::move(*snapshot));
            self->keepAwake(!self->countingPrompts().empty());
        }
    }
}

asio::awaitable<void> ApprovalCoordinator::followFinished(std::weak_ptr<ApprovalCoordinator> coordinator,
                                                          std::shared_ptr<ApprovalEngine> engine,
                                                          std::shared_ptr<Consumer> consumer) {
    auto stream = co_await engine->finished();
    while (!consumer->cancelled) {
        auto entry = co_await stream.next();
        if (!entry || consumer->cancelled)
            break;
        if (const auto self = coordinator.lock())
            self->appendFinished(std::move(*entry));
    }
}

void ApprovalCoordinator::appendFinished(ActivityEntry entry) {
    std::vector<ActivityEntry> entries = recent_.get();
    entries.insert(entries.begin(), entry);
    if (entries.size() > recentLimit)
        entries.resize(recentLimit);
    recent_.set(std::move(entries));
    saveFailures_.attempt([log = log_, entry = std::move(entry)] { log.append({entry}); });
}

void ApprovalCoordinator::keepAwake(bool counting) {
    if (counting && !awake_)
        awake_ = services_.power->preventIdleSleep(keepAwakeReason);
    else if (!counting && awake_)
        awake_.reset();
}

void ApprovalCoordinator::cancel(const PromptID& prompt) {
    SchedulerEvent event = schedulerEvent::Cancel{prompt};
    // The task keeps the coordinator until the engine has the event.
    asio::co_spawn(
        main_, [self = shared_from_this(), event = std::move(event)] { return self->send(event); },
        asio::detached);
}

asio::awaitable<void> ApprovalCoordinator::send(SchedulerEvent event) {
    co_await engine_->send(std::move(event));
}

void ApprovalCoordinator::clearActivity(Agent agent) {
    if (!saveFailures_.attempt([log = log_, agent] { log.clear(agent); }))
        return;
    std::vector<ActivityEntry> entries = recent_.get();
    std::erase_if(entries, [agent](const ActivityEntry& entry) { return entry.agent == agent; });
    recent_.set(std::move(entries));
}

std::vector<LivePrompt> ApprovalCoordinator::countingPrompts() const {
    std::vector<LivePrompt> prompts;
    for (const auto& prompt : snapshot_.get().prompts) {
        if (std::holds_alternative<promptPhase::Counting>(prompt.phase))
            prompts.push_back(prompt);
    }
    return prompts;
}

std::vector<LivePrompt> ApprovalCoordinator::needsYouPrompts() const {
    std::vector<LivePrompt> prompts;
    for (const auto& prompt : snapshot_.get().prompts) {
        const auto* held = std::get_if<promptPhase::Held>(&prompt.phase);
        if (held != nullptr && std::holds_alternative<holdReason::NeedsYou>(held->reason))
            prompts.push_back(prompt);
    }
    return prompts;
}

std::vector<std::pair<SourceID, SourceStatus>> ApprovalCoordinator::sourcesNeedingAttention() const {
    std::vector<std::pair<SourceID, SourceStatus>> sources;
    for (const auto& [source, health] : snapshot_.get().sources) {
        if (isProblem(health.status))
            sources.emplace_back(source, health.status);
    }
    std::ranges::sort(sources, {}, [](const auto& pair) { return pair.first.rawValue; });
    return sources;
}

} // namespace corvane
