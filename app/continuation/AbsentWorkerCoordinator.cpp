#include "app/continuation/AbsentWorkerCoordinator.hpp"

#include "domain/work/ContinuationFailure.hpp"
#include "engine/continuation/ContinuationReasons.hpp"

namespace corvane {

boost::asio::awaitable<WorkerSnapshot> AbsentWorkerCoordinator::send(WorkerCommand) {
    throw ContinuationFailure::unavailable(std::string(continuation::backgroundStopped));
    co_return WorkerSnapshot{};
}

} // namespace corvane
