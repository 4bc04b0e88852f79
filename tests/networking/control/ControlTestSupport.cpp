/*
 * Stands in for the application behind a control server: calls arrive as coroutines, are recorded,
 * may be parked, and are then answered. One mutex guards the state shared by those calls and the
 * test. It is never held across a suspension or while the answer function runs.
 */
#include "tests/networking/control/ControlTestSupport.hpp"

#include <utility>

namespace corvane::testing {

WorkerSnapshot workerSnapshot(std::string connection) {
    WorkerSnapshot snapshot{.configuration = {}, .heartbeat = Date{800000000}};
    snapshot.connection = std::move(connection);
    return snapshot;
}

RuntimeControlServer::Handler FakeHandler::handler() {
    // The returned function keeps a pointer to this object, which must therefore outlive the
    // server using it.
    return [this](WorkerCommand command) { return handle(std::move(command)); };
}

void FakeHandler::setAnswer(Answer answer) {
    const std::lock_guard guard(mutex_);
    answer_ = std::move(answer);
}

void FakeHandler::hold() {
    const std::lock_guard guard(mutex_);
    holding_ = true;
}

void FakeHandler::release() {
    {
        // Cleared before the parked calls are woken, so that calls arriving afterwards do not
        // park.
        const std::lock_guard guard(mutex_);
        holding_ = false;
    }
    held_.releaseAll(true);
}

bool FakeHandler::awaitRunning(std::size_t count, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return running_ == count; });
}

std::vector<WorkerCommand> FakeHandler::commands() {
    const std::lock_guard guard(mutex_);
    return commands_;
}

boost::asio::awaitable<EncodedSnapshot> FakeHandler::handle(WorkerCommand command) {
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
    // Chosen after the wait, so an answer set while a call is held applies to that call.
    Answer answer;
    {
        const std::lock_guard guard(mutex_);
        --running_;
        changed_.notify_all();
        answer = answer_;
    }
    co_return EncodedSnapshot(answer(command));
}

} // namespace corvane::testing
