#include "app/RuntimeControlEndpoint.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

namespace corvane {

namespace asio = boost::asio;

RuntimeControlEndpoint::RuntimeControlEndpoint(std::filesystem::path url, asio::any_io_executor main,
                                               asio::any_io_executor background, Handler handler)
    : background_(std::move(background))
    , server_(std::make_shared<RuntimeControlServer>(
          std::move(url),
          [main = std::move(main), handler = std::move(handler)](const WorkerCommand& command) {
              // The connection's thread waits; the command itself runs on the main thread.
              return asio::co_spawn(main, handler(command), asio::use_future).get();
          })) {}

void RuntimeControlEndpoint::start() {
    server_->start();
}

void RuntimeControlEndpoint::stop() {
    server_->stop();
}

asio::awaitable<void> RuntimeControlEndpoint::stopAndWait() {
    co_await asio::co_spawn(background_, drain(server_), asio::use_awaitable);
}

// A coroutine function rather than a capturing lambda inside the co_await above, whose captures
// GCC 12 would destroy twice; the frame owns the server for as long as the blocking wait runs.
asio::awaitable<void> RuntimeControlEndpoint::drain(std::shared_ptr<RuntimeControlServer> server) {
    server->stopAndWait();
    co_return;
}

} // namespace corvane
