/*
 * Runs a worker command as a detached coroutine and turns its end, an answer or an exception, into
 * a call of the caller's callback.
 */
#include "app/settings/SettingsCommandTask.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// Takes its arguments by value: the coroutine's frame then owns the coordinator, the command and
// the callback after sendSettingsCommand() has returned.
asio::awaitable<void> performSettingsCommand(std::shared_ptr<ContinuationCoordinator> coordinator,
                                             WorkerCommand command,
                                             std::function<void(SettingsCommandOutcome)> done) {
    SettingsCommandOutcome outcome;
    try {
        co_await coordinator->send(std::move(command));
    } catch (...) {
        outcome.failure = continuation::failureDescription(std::current_exception());
    }
    // Outside the try, so an exception thrown by the callback is not taken for a failed command
    // and does not make it run a second time.
    done(std::move(outcome));
}

} // namespace

void sendSettingsCommand(const asio::any_io_executor& main,
                         std::shared_ptr<ContinuationCoordinator> coordinator, WorkerCommand command,
                         std::function<void(SettingsCommandOutcome)> done) {
    asio::co_spawn(main, performSettingsCommand(std::move(coordinator), std::move(command), std::move(done)),
                   asio::detached);
}

} // namespace corvane
