#include "app/runtime/RuntimeControlEndpoint.hpp"

#include "domain/worker/HistoryBound.hpp"
#include "platform/async/RunOn.hpp"

namespace corvane {

namespace asio = boost::asio;

static_assert(HistoryBound::frameBytes == RuntimeControlServer::maximumBytes,
              "the bound holds answers to the control socket's frame");

RuntimeControlEndpoint::RuntimeControlEndpoint(std::filesystem::path path, asio::any_io_executor main,
                                               const asio::any_io_executor& background, Handler handler)
    : server_(background, std::move(path),
              [main = std::move(main), handler = std::move(handler)](WorkerCommand command) {
                  return perform(main, handler, std::move(command));
              }) {}

asio::awaitable<EncodedSnapshot> RuntimeControlEndpoint::perform(asio::any_io_executor main, Handler handler,
                                                                 WorkerCommand command) {
    // The connection waits without holding a thread; the command runs on the main thread.
    WorkerSnapshot answer = co_await runOn(main, handler(std::move(command)));
    // However long the history, the answer stays within the control socket's frame. The bound
    // measures the history by encoding it, so it runs here, on the connection's executor: what a
    // command costs the main thread does not grow with the history. The reply sends the text it
    // measured.
    co_return HistoryBound::encode(std::move(answer));
}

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
