#pragma once

#include "domain/work/WorkerCommand.hpp"
#include "domain/work/WorkerSnapshot.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Helpers shared by the control server and client tests.
namespace corvane::testing {

inline WorkerSnapshot workerSnapshot(std::string connection = "Connected to Codex") {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{800000000}};
    snapshot.connection = std::move(connection);
    return snapshot;
}

// The application's side of a control server: it records every command and answers with its
// answer (the snapshot above, unless told otherwise). While holding, each call waits until the
// test releases it.
class FakeHandler {
public:
    using Answer = std::function<WorkerSnapshot(const WorkerCommand&)>;

    RuntimeControlServer::Handler handler() {
        return [this](WorkerCommand command) { return handle(std::move(command)); };
    }

    void setAnswer(Answer answer) {
        const std::lock_guard guard(mutex_);
        answer_ = std::move(answer);
    }
    void hold() {
        const std::lock_guard guard(mutex_);
        holding_ = true;
    }
    void release() {
        {
            const std::lock_guard guard(mutex_);
            holding_ = false;
        }
        held_.releaseAll(true);
    }

    // Waits until `count` calls are running; false when they still are not after `wait`.
    bool awaitRunning(std::size_t count, std::chrono::milliseconds wait = std::chrono::milliseconds(5000)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, wait, [&] { return running_ == count; });
    }

    std::vector<WorkerCommand> commands() {
        const std::lock_guard guard(mutex_);
        return commands_;
    }

private:
    boost::asio::awaitable<WorkerSnapshot> handle(WorkerCommand command) {
        bool holding = false;
        {
            const std::lock_guard guard(mutex_);
            commands_.push_back(command);
            ++running_;
            changed_.notify_all();
            holding = holding_;
        }
        if (holding)
            co_await held_.wait(0);
        Answer answer;
        {
            const std::lock_guard guard(mutex_);
            --running_;
            changed_.notify_all();
            answer = answer_;
        }
        co_return answer(command);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Answer answer_ = [](const WorkerCommand&) { return workerSnapshot(); };
    bool holding_ = false;
    std::size_t running_ = 0;
    std::vector<WorkerCommand> commands_;
    ParkedWaits<int, bool> held_;
};

} // namespace corvane::testing
