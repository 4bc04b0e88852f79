#pragma once

#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "domain/core/Error.hpp"
#include "tests/app/runtime/RuntimeFakes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A worker whose answers the test scripts, and a sleep that ends only when the test says so:
// together they drive a continuation coordinator without waiting for time.
namespace corvane::testing {

// The command as the tests name it: "snapshot", "configure", "workPage 10", "discover", ...
std::string commandName(const WorkerCommand& command);

class ScriptedWorker {
public:
    // The worker's state: a configure command replaces its configuration.
    WorkerSnapshot state;
    // The work queue whose pages `workPage` walks; absent: snapshots carry no queue.
    std::optional<std::vector<WorkItem>> queue;
    std::int64_t pageSize = 10;
    std::int64_t page = 0; // the offset the worker reports its queue page at

    std::size_t calls = 0; // commands performed so far
    std::vector<WorkerCommand> commands;
    std::vector<std::string> sent; // the names of `commands`

    // The call with this index (0 first, counted in `calls`) fails with the text.
    std::map<std::size_t, std::string> failures;

    // The call with this index waits until the test opens the returned gate.
    Gate& hold(std::size_t call) {
        auto& gate = holds_[call];
        if (!gate)
            gate = std::make_unique<Gate>();
        return *gate;
    }

    WorkerContinuationCoordinator::Transport transport() {
        return [this](WorkerCommand command) { return perform(std::move(command)); };
    }

    // The snapshot the worker answers now.
    WorkerSnapshot answer() const;

private:
    asio::awaitable<WorkerSnapshot> perform(WorkerCommand command);

    std::map<std::size_t, std::unique_ptr<Gate>> holds_;
};

// The poll's sleep: every sleep waits until elapse() ends it (or the poll task is cancelled).
class ManualSleep {
public:
    explicit ManualSleep(asio::io_context& io)
        : io_(io) {}

    WorkerContinuationCoordinator::Sleep function() {
        return [this](std::chrono::milliseconds interval) { return sleep(interval); };
    }
    // Ends every sleep under way, as if its interval had passed.
    void elapse() {
        for (const auto& timer : timers_)
            timer->cancel();
    }
    std::size_t sleeping() const { return timers_.size(); }
    std::vector<std::chrono::milliseconds> intervals;

private:
    asio::awaitable<void> sleep(std::chrono::milliseconds interval) {
        intervals.push_back(interval);
        const auto timer = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
        timers_.push_back(timer);
        boost::system::error_code ended;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ended));
        std::erase(timers_, timer);
    }

    asio::io_context& io_;
    std::vector<std::shared_ptr<asio::steady_timer>> timers_;
};

} // namespace corvane::testing
