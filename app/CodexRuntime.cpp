/*
 * Passes a worker command to a table that stays in the coroutine frame until the answer arrives.
 */
#include "app/CodexRuntime.hpp"

#include "app/WorkerCommandTable.hpp"

#include <utility>

namespace corvane {

boost::asio::awaitable<WorkerSnapshot> CodexRuntime::perform(WorkerCommand command) {
    const WorkerCommandTable table(nullptr, this);
    co_return co_await table.perform(std::move(command));
}

} // namespace corvane
