/*
 * Keeps the worker's latest state for the interface and carries commands to the worker. Refreshes
 * and commands go through exchange, which awaits the transport and has the summary made on the
 * timers executor; publish then puts the reply in place. commandInFlight_ admits one command at a
 * time, and a change of mutationRevision_ tells a slower read that a command has overtaken it.
 * start runs a poll that rests while no window watches; meanwhile workerChanged can refresh for
 * the tray. The poll and the detached sends run on the main executor, and no lock guards the state
 * they share.
 */
#include "app/continuation/WorkerContinuationCoordinator.hpp"

#include "app/CodexRuntime.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The timer lives in this coroutine's frame, so it lasts as long as the wait. A wait that is cut
// short throws, which poll catches.
asio::awaitable<void> coordinatorTimerSleep(asio::any_io_executor timers,
                                            std::chrono::milliseconds interval) {
    asio::steady_timer timer(std::move(timers));
    timer.expires_after(interval);
    co_await timer.async_wait(asio::use_awaitable);
}

// From here on the task's cancellation ends the operation it awaits.
asio::awaitable<void> passOnCancellation() {
    co_await asio::this_coro::reset_cancellation_state(asio::enable_terminal_cancellation(),
                                                       asio::enable_terminal_cancellation());
}

} // namespace

// The coordinator must be owned by a shared_ptr: start, workerChanged and sendDetached hand out
// weak_from_this, which would be empty otherwise. An empty sleep is replaced by a real timer on
// the timers executor.
std::shared_ptr<WorkerContinuationCoordinator>
WorkerContinuationCoordinator::create(asio::any_io_executor main, asio::any_io_executor timers,
                                      Transport transport, Sleep sleep) {
    if (!sleep)
        sleep = [timers](std::chrono::milliseconds interval) {
            return coordinatorTimerSleep(timers, interval);
        };
    return std::make_shared<WorkerContinuationCoordinator>(Token{}, std::move(main), std::move(timers),
                                                           std::move(transport), std::move(sleep));
}

WorkerContinuationCoordinator::Transport
WorkerContinuationCoordinator::performingThrough(std::shared_ptr<CodexRuntime> codex) {
    // The function shares ownership of the runtime, so the runtime lives at least as long as the
    // transport does.
    return [codex = std::move(codex)](WorkerCommand command) { return codex->perform(std::move(command)); };
}

WorkerContinuationCoordinator::WorkerContinuationCoordinator(Token, asio::any_io_executor main,
                                                             asio::any_io_executor timers,
                                                             Transport transport, Sleep sleep)
    : main_(std::move(main))
    , timers_(std::move(timers))
    , transport_(std::move(transport))
    , sleep_(std::move(sleep)) {}

WorkerContinuationCoordinator::~WorkerContinuationCoordinator() {
    // The poll holds only a weak reference while it waits, so the coordinator can be destroyed
    // during a wait; this ends the poll that is left.
    task_.cancel();
}

void WorkerContinuationCoordinator::start(bool enabled, std::int64_t retryMinutes,
                                          std::int64_t countdownSeconds) {
    enabled_ = enabled;
    retryMinutes_ = retryMinutes;
    countdownSeconds_ = countdownSeconds;
    // A second start does not add a second poll. It only has the settings stored above pushed to
    // the worker at once.
    if (task_) {
        asio::co_spawn(main_, refreshOnce(weak_from_this(), true), asio::detached);
        return;
    }
    // The new generation marks this poll as the current one; an older poll that is still finishing
    // a refresh finds another number and ends.
    task_ = CancellableTask::spawn(main_, poll(weak_from_this(), ++pollGeneration_, sleep_));
}

// Cancelling alone is not enough, since a refresh awaiting its reply runs to its end. With a poll
// of generation 1, stop makes the number 2 and a following start makes it 3, so the old poll ends
// at its next check instead of running beside the new one.
void WorkerContinuationCoordinator::stop() {
    task_.cancel();
    // An empty task is what lets the next start spawn a poll and keeps workerChanged from
    // refreshing while stopped.
    task_ = {};
    ++pollGeneration_;
    // A poll waiting for a window ends at its next check.
    watchedAgain_.wakeAll();
    connected_.set(false);
}

void WorkerContinuationCoordinator::setWatched(Watcher watcher, bool watched) {
    if (watcher == Watcher::window) {
        windowWatched_ = watched;
        // The poll waits for a window: it refreshes at once and polls on.
        if (watched)
            watchedAgain_.wakeAll();
        return;
    }
    // Only the change from unwatched to watched asks for a refresh; repeating the same value does
    // nothing more.
    const bool before = trayWatched_;
    trayWatched_ = watched;
    // The tray shows the state from now on: it gets it at once.
    if (watched && !before)
        workerChanged();
}

void WorkerContinuationCoordinator::workerChanged() {
    // While a window watches, its poll brings the change within two seconds.
    if (trayWatched_ && !windowWatched_ && task_)
        asio::co_spawn(main_, refreshOnce(weak_from_this(), false), asio::detached);
}

asio::awaitable<void>
WorkerContinuationCoordinator::poll(std::weak_ptr<WorkerContinuationCoordinator> coordinator,
                                    std::uint64_t generation, Sleep sleep) {
    // Cancellation cuts the wait between two refreshes short; a refresh that waits for its reply
    // is never broken off.
    bool pushConfiguration = true;
    for (;;) {
        // Each round starts here again, because passOnCancellation below lets cancellation reach
        // the awaited operation, and the next refresh must not be broken off that way.
        co_await keepCancellationToThisTask();
        {
            // The strong reference lives in this block alone: it keeps the coordinator through the
            // refresh and is gone before the waits.
            const auto self = coordinator.lock();
            if (!self || self->pollGeneration_ != generation)
                co_return;
            co_await self->refresh(pushConfiguration);
        }
        // The first round alone asks for a push. If that push fails, pushPending_ still carries
        // the request into later rounds.
        pushConfiguration = false;
        if (co_await taskCancelled())
            co_return;
        // On waking, the loop starts over, so a stopped poll is caught by the generation check and
        // a watched one refreshes without sleeping first.
        if (auto self = coordinator.lock(); self && !self->windowWatched_) {
            // Nothing to poll for until a window shows the state again. Only the wait's
            // registration needs the coordinator, so the wait does not keep it alive.
            asio::awaitable<void> watchedAgain = self->watchedAgain_.wait();
            self.reset();
            co_await std::move(watchedAgain);
            continue;
        }
        // Switched on only after the refresh, so that just the sleep is cut short.
        co_await passOnCancellation();
        try {
            co_await sleep(pollInterval);
        } catch (...) {
            // An interrupted wait is checked for cancellation below; any other ends early.
        }
        if (co_await taskCancelled())
            co_return;
    }
}

asio::awaitable<void>
WorkerContinuationCoordinator::refreshOnce(std::weak_ptr<WorkerContinuationCoordinator> coordinator,
                                           bool pushConfiguration) {
    // The strong reference is held until the refresh ends; if the coordinator is already gone,
    // nothing happens.
    if (const auto self = coordinator.lock())
        co_await self->refresh(pushConfiguration);
}

// Reads the worker's state, publishes it and, when a push is pending, sends the settings and
// publishes that reply too. Failures do not reach the caller; they show through connected_ and
// monitorIssue_.
asio::awaitable<void> WorkerContinuationCoordinator::refresh(bool pushConfiguration) {
    // A push asked for is kept until one reaches the worker: a refresh that a command keeps from
    // running or overtakes would otherwise drop it, and the worker would keep the old settings.
    if (pushConfiguration)
        pushPending_ = true;
    if (commandInFlight_)
        co_return;
    // Remembered before the first wait, to tell afterwards whether a command started in the
    // meantime.
    const std::int64_t revision = mutationRevision_;
    std::optional<Reply> reply;
    std::exception_ptr failure;
    // Commands are named values: GCC 12 destroys a temporary in an awaited call's arguments twice.
    const WorkerCommand poll = workerCommand::Snapshot{};
    try {
        reply = co_await exchange(poll);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportFailure(revision, failure);
        co_return;
    }
    // The reply may describe the state before the command, and publishing it could put old data
    // over the command's result. A pending push stays pending for the next refresh.
    if (mutationRevision_ != revision || commandInFlight_)
        co_return;
    // Copied before the reply is moved away. The push starts from what the worker reported, so
    // settings other than the three set below, such as paused, go back unchanged.
    ContinuationConfiguration configuration = reply->snapshot.configuration;
    publish(std::move(*reply));
    if (!pushPending_)
        co_return;

    configuration.enabled = enabled_;
    configuration.retryMinutes = retryMinutes_;
    configuration.countdownSeconds = countdownSeconds_;
    const WorkerCommand push = workerCommand::Configure{std::move(configuration)};
    std::optional<Reply> pushed;
    try {
        pushed = co_await exchange(push);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        reportFailure(revision, failure);
        co_return;
    }
    // Cleared only once the worker has answered the push; each earlier return leaves it set for
    // another try.
    pushPending_ = false;
    publish(std::move(*pushed));
}

void WorkerContinuationCoordinator::reportFailure(std::int64_t revision, std::exception_ptr failure) {
    // A failure that a command has overtaken says nothing about the present state, so it is
    // dropped.
    if (mutationRevision_ != revision || commandInFlight_)
        return;
    // The last snapshot stays published; only the connection and the issue change, and the status
    // line then shows the issue.
    connected_.set(false);
    monitorIssue_.set(continuation::failureDescription(failure));
}

// Carries out one command and publishes the worker's reply. A failure is noted in lastResult_ and
// thrown on to the caller.
asio::awaitable<void> WorkerContinuationCoordinator::send(WorkerCommand command) {
    if (commandInFlight_)
        throw Refusal::unavailable(std::string(busyMessage));
    // Set before the first wait, so that a second send or a refresh that begins meanwhile sees it.
    commandInFlight_.set(true);
    // Raised at the start, not at the end: a refresh that began at revision 7 finds 8 when its
    // reply comes and drops it.
    mutationRevision_.set(mutationRevision_ + 1);
    std::optional<Reply> reply;
    std::exception_ptr failure;
    try {
        reply = co_await exchange(std::move(command));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        lastResult_.set(continuation::failureDescription(failure));
        // The flag must be lowered on this path too, or every later command would be refused as
        // busy.
        commandInFlight_.set(false);
        std::rethrow_exception(failure);
    }
    publish(std::move(*reply));
    lastResult_.set("Updated");
    commandInFlight_.set(false);
}

asio::awaitable<WorkerContinuationCoordinator::Reply>
WorkerContinuationCoordinator::summarised(WorkerSnapshot snapshot) {
    // The summary must be made before the snapshot is moved into the reply.
    ContinuationSummary summary = ContinuationSummary::of(snapshot);
    co_return Reply{.snapshot = std::move(snapshot), .summary = std::move(summary)};
}

asio::awaitable<WorkerContinuationCoordinator::Reply>
WorkerContinuationCoordinator::exchange(WorkerCommand command) {
    WorkerSnapshot snapshot = co_await transport_(std::move(command));
    // Summarising goes through every action, so it runs on the timers executor; the caller resumes
    // on its own executor with the finished reply.
    co_return co_await asio::co_spawn(timers_, summarised(std::move(snapshot)), asio::use_awaitable);
}

// For a snapshot that did not come through exchange: the summary is made right here, on the
// calling thread.
void WorkerContinuationCoordinator::apply(WorkerSnapshot snapshot) {
    ContinuationSummary summary = ContinuationSummary::of(snapshot);
    publish(Reply{.snapshot = std::move(snapshot), .summary = std::move(summary)});
}

void WorkerContinuationCoordinator::publish(Reply reply) {
    // Replaced before the snapshot, so that whoever reacts to the new snapshot finds its own
    // summary. The positions in handedOver would point into the wrong list otherwise.
    summary_ = std::move(reply.summary);
    // The snapshot replaced leaves with the reply, which is released on the timers executor: the
    // main thread's part stays the same however many actions the worker holds.
    WorkerSnapshot& snapshot = reply.snapshot;
    // With a snapshot already published, the swap leaves the old one in the reply; the first time
    // there is none, and the new one is simply moved in.
    snapshot_.modify([&](std::optional<WorkerSnapshot>& published) {
        if (published)
            std::swap(*published, snapshot);
        else
            published = std::move(snapshot);
    });
    // The handler's body is empty on purpose: what it holds is freed when the handler is
    // destroyed.
    asio::post(timers_, [replaced = std::make_shared<WorkerSnapshot>(std::move(snapshot))] {});
    const WorkerSnapshot& published = *snapshot_.get();
    connected_.set(true);
    // The worker's own issue replaces whatever an earlier failure left here.
    monitorIssue_.set(published.issue);
    if (!published.workQueue)
        return;
    // Updates an item in place by id or appends it, so the history grows from the pages seen and
    // keeps its order. For an unknown id, find returns the end: with 3 entries the index is 3,
    // which is not below the size, so the item is appended.
    const auto merge = [this](const WorkItem& item) {
        const std::vector<WorkItem>& history = taskHistory_;
        const auto known = std::ranges::find(history, item.id, &WorkItem::id);
        const auto index = static_cast<std::size_t>(known - history.begin());
        taskHistory_.modify([&](std::vector<WorkItem>& entries) {
            if (index < entries.size())
                entries[index] = item;
            else
                entries.push_back(item);
        });
    };
    for (const WorkItem& item : published.workQueue->items)
        merge(item);
    // Merged last, so this version stands if the page lists the same item; the current task also
    // need not be on the page.
    if (published.workQueue->currentTask)
        merge(*published.workQueue->currentTask);
}

// Reads all pages of the work queue into taskHistory_, then asks again for the page that was
// current at the start. The pages read on the way are not published as snapshots. A call made
// while a load is running returns at once.
asio::awaitable<void> WorkerContinuationCoordinator::loadTaskHistory() {
    if (loadingHistory_)
        co_return;
    loadingHistory_.set(true);
    const auto& published = snapshot_.get();
    // Taken before the first wait, since the published snapshot may be replaced while pages are
    // read. Without a queue the first page is restored.
    const std::int64_t restoreOffset = published && published->workQueue ? published->workQueue->offset : 0;
    const std::int64_t revision = mutationRevision_;

    std::exception_ptr failure;
    try {
        std::vector<WorkItem> collected;
        std::int64_t offset = 0;
        for (;;) {
            // Checked between pages; throwing leads a cancelled load through the same restoring
            // path as any other failure.
            if (co_await taskCancelled())
                throw boost::system::system_error(asio::error::operation_aborted);
            const WorkerCommand request = workerCommand::WorkPage{offset};
            WorkerSnapshot page = co_await transport_(request);
            if (!page.workQueue)
                throw Refusal::unavailable("Task history is unavailable");
            const auto& items = page.workQueue->items;
            collected.insert(collected.end(), std::make_move_iterator(items.begin()),
                             std::make_move_iterator(items.end()));
            // With 120 items in pages of 50, the offsets are 0, 50 and 100; the last page brings
            // 20, next becomes 120 and the loop ends. An empty page ends it too, or a total that
            // is never reached would keep it asking for the same offset.
            const std::int64_t next = offset + static_cast<std::int64_t>(items.size());
            if (next >= page.workQueue->totalItems || items.empty())
                break;
            offset = next;
        }
        // If a command has started since, the collected list may be out of date, so the history is
        // left as it is.
        if (mutationRevision_ == revision) {
            // An item that moved between pages while they were read is kept where it was first seen.
            std::unordered_set<Uuid> seen;
            std::erase_if(collected, [&](const WorkItem& item) { return !seen.insert(item.id).second; });
            taskHistory_.set(std::move(collected));
        }
        const WorkerCommand restore = workerCommand::WorkPage{restoreOffset};
        Reply restored = co_await exchange(restore);
        // The worker is asked for the old page in either case, but the reply is shown only if no
        // command came between.
        if (mutationRevision_ == revision)
            publish(std::move(restored));
        loadingHistory_.set(false);
        co_return;
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch block, and the page
        // must be restored first.
        failure = std::current_exception();
    }
    // Also reached when the restoring request above was itself what failed, which gives it a
    // second try.
    co_await restorePage(restoreOffset, revision);
    loadingHistory_.set(false);
    std::rethrow_exception(failure);
}

// Restores the page as well as it can after a failed load: its own failure is swallowed, and a
// reply overtaken by a command is not published.
asio::awaitable<void> WorkerContinuationCoordinator::restorePage(std::int64_t offset, std::int64_t revision) {
    const WorkerCommand restore = workerCommand::WorkPage{offset};
    std::optional<Reply> restored;
    try {
        restored = co_await exchange(restore);
    } catch (...) {
        // The failure that ended the load is the one the caller hears about.
    }
    if (restored && mutationRevision_ == revision)
        publish(std::move(*restored));
}

void WorkerContinuationCoordinator::discover() {
    sendDetached(workerCommand::Discover{});
}

void WorkerContinuationCoordinator::expedite(Uuid action) {
    sendDetached(workerCommand::Expedite{action});
}

void WorkerContinuationCoordinator::cancel(Uuid action) {
    sendDetached(workerCommand::Cancel{action});
}

void WorkerContinuationCoordinator::sendDetached(WorkerCommand command) {
    // Drops the command without a trace while another is running; unlike send, it neither throws
    // nor changes lastResult_.
    if (commandInFlight_)
        return;
    // The outcome shows in `lastResult` alone; a refusal because another command started first
    // is dropped too.
    asio::co_spawn(
        main_,
        [](std::weak_ptr<WorkerContinuationCoordinator> coordinator,
           WorkerCommand sent) -> asio::awaitable<void> {
            // The lambda captures nothing, because its coroutine outlives the closure; what it
            // needs comes in as parameters, which the coroutine's frame keeps. The strong
            // reference then holds the coordinator until the send ends.
            if (const auto self = coordinator.lock()) {
                try {
                    co_await self->send(std::move(sent));
                } catch (...) {
                }
            }
        }(weak_from_this(), std::move(command)),
        asio::detached);
}

} // namespace corvane
