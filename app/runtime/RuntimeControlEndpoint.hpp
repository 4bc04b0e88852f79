#pragma once

#include "app/runtime/ControlEndpoint.hpp"
#include "domain/worker/EncodedSnapshot.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "networking/control/RuntimeControlServer.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>

namespace corvane {

// The control socket's server as the application runs it. Its connections are served on the
// background executor; this endpoint carries every command over to the main thread, where the
// runtime's handler performs it, and holds the answer to HistoryBound back on the background
// executor, so that the answer stays within the socket's frame however long the history.
class RuntimeControlEndpoint final : public ControlEndpoint {
public:
    // Performs one command on the main thread.
    using Handler = std::function<boost::asio::awaitable<WorkerSnapshot>(WorkerCommand)>;

    RuntimeControlEndpoint(std::filesystem::path path, boost::asio::any_io_executor main,
                           const boost::asio::any_io_executor& background, Handler handler);

    void start() override;
    void stop() override;
    boost::asio::awaitable<void> stopAndWait() override;

private:
    static boost::asio::awaitable<EncodedSnapshot> perform(boost::asio::any_io_executor main, Handler handler,
                                                           WorkerCommand command);

    RuntimeControlServer server_;
};

} // namespace corvane
