#pragma once

#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "networking/control/RuntimeControlServer.hpp"
#include "tests/support/ParkedWaits.hpp"
#include "tests/support/Patience.hpp"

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

WorkerSnapshot workerSnapshot(std::string connection = "Connected to Codex");

// The application's side of a control server: it records every command and answers with its
// answer (the snapshot above, unless told otherwise). While holding, each call waits until the
// test releases it.
class FakeHandler {
public:
    using Answer = std::function<WorkerSnapshot(const WorkerCommand&)>;

    RuntimeControlServer::Handler handler();

    void setAnswer(Answer answer);
    void hold();
    void release();

    // Waits until `count` calls are running; false when they still are not after `wait`.
    bool awaitRunning(std::size_t count, std::chrono::milliseconds wait = hangLimit());

    std::vector<WorkerCommand> commands();

private:
    boost::asio::awaitable<EncodedSnapshot> handle(WorkerCommand command);

    std::mutex mutex_;
    std::condition_variable changed_;
    Answer answer_ = [](const WorkerCommand&) { return workerSnapshot(); };
    bool holding_ = false;
    std::size_t running_ = 0;
    std::vector<WorkerCommand> commands_;
    ParkedWaits<int, bool> held_;
};

} // namespace corvane::testing
