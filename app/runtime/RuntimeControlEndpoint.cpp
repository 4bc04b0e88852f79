#include "app/runtime/RuntimeControlEndpoint.hpp"

#include "platform/async/RunOn.hpp"

namespace corvane {

namespace asio = boost::asio;

RuntimeControlEndpoint::RuntimeControlEndpoint(std::filesystem::path path, asio::any_io_executor main,
                                               const asio::any_io_executor& background, Handler handler)
    : server_(background, std::move(path),
              [main = std::move(main), handler = std::move(handler)](WorkerCommand command) {
                  // The connection waits without holding a thread; the command runs on the main thread.
                  return runOn(main, handler(std::move(command)));
              }) {}

void RuntimeControlEndpoint::start() {
    server_.start();
}

void RuntimeControlEndpoint::stop() {
    server_.stop();
}

asio::awaitable<void> RuntimeControlEndpoint::stopAndWait() {
    return server_.stopAndWait();
}

} // namespace corvane
