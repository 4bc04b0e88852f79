/*
 * Answers commands when there is no worker to carry them out.
 */
#include "app/continuation/AbsentWorkerCoordinator.hpp"

#include "domain/core/Refusal.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

namespace corvane {

boost::asio::awaitable<void> AbsentWorkerCoordinator::send(WorkerCommand) {
    throw Refusal::unavailable(std::string(continuation::backgroundStopped));
    // Never reached, but makes this a coroutine, so the refusal comes when awaited.
    co_return;
}

} // namespace corvane
