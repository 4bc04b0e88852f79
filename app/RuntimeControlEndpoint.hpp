#pragma once

#include "app/ControlEndpoint.hpp"
#include "domain/work/WorkerCommand.hpp"
#include "domain/work/WorkerSnapshot.hpp"
#include "networking/control/RuntimeControlServer.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>

namespace corvane {

// The control socket's server as the application runs it. The server serves each client on a
// thread of its own; this endpoint carries every command over to the main thread, where the
// runtime's handler performs it, and waits for the server's drain on the background executor so
// that the main thread keeps running meanwhile.
class RuntimeControlEndpoint final : public ControlEndpoint {
public:
    // Performs one command on the main thread.
    using Handler = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerCommand)>;

    RuntimeControlEndpoint(std::filesystem::path url, boost::asio::any_io_executor main,
                           boost::asio::any_io_executor background, Handler handler);

    void start() override;
    void stop() override;
    boost::asio::awaitable<void> stopAndWait() override;

private:
    // Blocks the executor's thread until the server has drained or given up.
    static boost::asio::awaitable<void> drain(std::shared_ptr<RuntimeControlServer> server);

    boost::asio::any_io_executor background_;
    // Shared with the wait on the background executor, which may finish after this object.
    std::shared_ptr<RuntimeControlServer> server_;
};

} // namespace corvane
