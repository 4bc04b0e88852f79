#include "app/ApprovalCoordinator.hpp"

#include "domain/core/ErrorDescription.hpp"
#include "domain/text/NumberText.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "kit/SaveFailureTracker.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <iterator>
#include <optional>
#include <ranges>
#include <string>

namespace corvane {

namespace asio = boost::asio;

// One consumer task. stop() marks the snapshots' cancelled, after which it drops whatever still
// arrives and ends with its stream; the finished activity's is never cancelled, so that no entry
// is lost, and tells those waiting once its stream has ended.
struct ApprovalCoordinator::Consumer {
    bool cancelled = false;
    bool ended = false;
    WaitQueue end;
};

std::shared_ptr<ApprovalCoordinator>
ApprovalCoordinator::create(asio::any_io_executor main, const asio::any_io_executor& background,
                            std::shared_ptr<ApprovalEngine> engine, ActivityLog log,
                            std::shared_ptr<SaveFailureTracker> saveFailures, Services services) {
    return std::make_shared<ApprovalCoordinator>(Token{}, std::move(main), background, std::move(engine),
                                                 std::move(log), std::move(saveFailures),
                                                 std::move(services));
}

ApprovalCoordinator::ApprovalCoordinator(Token, asio::any_io_executor main,
                                         const asio::any_io_executor& background,
                                         std::shared_ptr<ApprovalEngine> engine, ActivityLog log,
                                         std::shared_ptr<SaveFailureTracker> saveFailures, Services services)
    : main_(std::move(main))
    , logStrand_(asio::make_strand(background))
    , engine_(std::move(engine))
    , log_(std::move(log))
    , writer_(std::make_shared<ActivityLogWriter>(log_))
    , saveFailures_(std::move(saveFailures))
    , services_(std::move(services)) {}

ApprovalCoordinator::~ApprovalCoordinator() = default;

void ApprovalCoordinator::start() {
    // The history is read off the main thread, however large the log, so that nothing of the
    // start waits for it; its strand reads it before any write of the log.
    asio::post(logStrand_, [self = shared_from_this()] {
        std::vector<ActivityEntry> entries;
        std::optional<std::string> failure;
        try {
            entries = self->log_.load(recentLimit);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        asio::post(self->main_, [self, entries = std::move(entries), failure = std::move(failure)]() mutable {
            self->takeHistory(std::move(entries), failure);
        });
    });
    write([](ActivityLogWriter& writer) { writer.rotateIfNeeded(); });

    snapshots_ = std::make_shared<Consumer>();
    finished_ = std::make_shared<Consumer>();
    asio::co_spawn(main_, followSnapshots(weak_from_this(), engine_, snapshots_), asio::detached);
    asio::co_spawn(main_, followFinished(weak_from_this(), engine_, finished_), asio::detached);
}

asio::awaitable<void> ApprovalCoordinator::stop() {
    if (snapshots_)
        snapshots_->cancelled = true;
    awake_.reset();
    // Every entry the engine published, up to its last, reaches the log.
    if (const auto finished = finished_; finished && !finished->ended)
        co_await finished->end.wait();
    co_await written();
    // The log may take what it refused before (the disk has room again); what it still refuses
    // is lost with the process, so the user is told how much.
    if (held_ > 0) {
        write([](ActivityLogWriter& writer) { writer.flush(); });
        co_await written();
    }
    if (held_ > 0)
        reportHeldAtStop();
}

void ApprovalCoordinator::reportHeldAtStop() const {
    const std::string message = text::decimal(static_cast<std::int64_t>(held_)) +
                                (held_ == 1 ? " activity record" : " activity records") +
                                " could not be saved before quitting: " + heldBecause_;
    services_.appLog->error(message);
    if (services_.standardError)
        services_.standardError->error(message);
}

asio::awaitable<void> ApprovalCoordinator::written() {
    if (writesUnderWay_ > 0)
        co_await writesDone_.wait();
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
    for (;;) {
        auto entry = co_await stream.next();
        if (!entry)
            break;
        if (const auto self = coordinator.lock())
            self->appendFinished(std::move(*entry));
    }
    consumer->ended = true;
    consumer->end.wakeAll();
}

void ApprovalCoordinator::takeHistory(std::vector<ActivityEntry> loaded,
                                      const std::optional<std::string>& failure) {
    if (failure) {
        services_.appLog->error("Activity log unreadable: " + *failure);
        return;
    }
    // Entries that finished since the start lead `recent` already; the log was read before any
    // of them was written to it.
    std::ranges::reverse(loaded);
    recent_.modify([&loaded](std::vector<ActivityEntry>& entries) {
        const std::size_t room = recentLimit - std::min(entries.size(), recentLimit);
        entries.insert(entries.end(), std::make_move_iterator(loaded.begin()),
                       std::make_move_iterator(loaded.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(room, loaded.size()))));
    });
}

void ApprovalCoordinator::appendFinished(ActivityEntry entry) {
    recent_.modify([&entry](std::vector<ActivityEntry>& entries) {
        entries.insert(entries.begin(), entry);
        if (entries.size() > recentLimit)
            entries.resize(recentLimit);
    });
    ++finishedCount_;
    unsaved_.modify([&entry](std::unordered_set<Uuid>& ids) { ids.insert(entry.id); });
    waiting_.push_back(std::move(entry));
    if (appendsUnderWay_ == 0)
        appendWaiting();
}

void ApprovalCoordinator::appendWaiting() {
    if (waiting_.empty())
        return;
    ++appendsUnderWay_;
    // A failed append keeps its entries in the writer: the next one writes them first, and
    // Try Again writes them alone.
    write([entries = std::exchange(waiting_, {})](
              ActivityLogWriter& writer) mutable { writer.append(std::move(entries)); },
          [coordinator = weak_from_this()](bool) {
              const auto self = coordinator.lock();
              if (self && --self->appendsUnderWay_ == 0)
                  self->appendWaiting();
          },
          [](ActivityLogWriter& writer) { writer.flush(); });
}

void ApprovalCoordinator::write(Write write, std::function<void(bool)> done, Write retry) {
    ++writesUnderWay_;
    if (!retry)
        retry = write;
    // The job keeps the coordinator until the outcome is recorded, so that no write is lost.
    asio::post(logStrand_, [self = shared_from_this(), write = std::move(write), done = std::move(done),
                            retry = std::move(retry)]() mutable {
        std::exception_ptr error;
        std::string failure;
        try {
            write(*self->writer_);
        } catch (const std::exception& thrown) {
            error = std::current_exception();
            failure = describedWithFile(thrown, self->log_.path().parent_path());
        } catch (...) {
            error = std::current_exception();
        }
        asio::post(self->main_,
                   [self, retry, done, error, failure = std::move(failure),
                    outcome = self->writer_->takeOutcome(), held = self->writer_->unsavedCount()] {
                       self->settle(outcome);
                       self->held_ = held;
                       if (error)
                           self->heldBecause_ = failure;
                       // Try Again runs its write in its turn, like any other.
                       self->saveFailures_->record(
                           error,
                           [coordinator = std::weak_ptr(self), retry] {
                               if (const auto again = coordinator.lock())
                                   again->write(retry);
                           },
                           std::string(logSubject));
                       if (done)
                           done(!error);
                       if (--self->writesUnderWay_ == 0)
                           self->writesDone_.wakeAll();
                   });
    });
}

void ApprovalCoordinator::settle(const ActivityLogWriter::Outcome& outcome) {
    if (!outcome.dropped.empty()) {
        services_.appLog->error("Activity log not writable: " + std::to_string(outcome.dropped.size()) +
                                " unsaved entries dropped");
    }
    if (outcome.settled.empty() && outcome.dropped.empty())
        return;
    unsaved_.modify([&](std::unordered_set<Uuid>& ids) {
        for (const Uuid& id : outcome.settled)
            ids.erase(id);
        // A dropped entry stays marked while `recent` shows it.
        for (const Uuid& id : outcome.dropped) {
            if (std::ranges::none_of(recent_.get(),
                                     [&id](const ActivityEntry& entry) { return entry.id == id; }))
                ids.erase(id);
        }
    });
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
    // Entries that finished before the clear reach the log before it and go with it; those that
    // finish while it is under way are appended after it and stay, in the log and in `recent`.
    appendWaiting();
    const std::uint64_t finishedBefore = finishedCount_;
    write([agent](ActivityLogWriter& writer) { writer.clear(agent); },
          [coordinator = weak_from_this(), agent, finishedBefore](bool cleared) {
              const auto self = coordinator.lock();
              if (!self || !cleared)
                  return;
              std::vector<ActivityEntry> entries = self->recent_.get();
              // `recent` is newest first: the entries that finished since the clear lead it.
              const auto finishedSince = static_cast<std::ptrdiff_t>(
                  std::min<std::uint64_t>(self->finishedCount_ - finishedBefore, entries.size()));
              const auto removed = std::ranges::remove_if(
                  entries.begin() + finishedSince, entries.end(),
                  [agent](const ActivityEntry& entry) { return entry.agent == agent; });
              entries.erase(removed.begin(), removed.end());
              self->recent_.set(std::move(entries));
          });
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
