// The procedures behind the commands that take over the Codex desktop, change routing policy or
// run the Cursor approval check: the Codex desktop connection and chat preparation, every routing
// command and the Cursor approval check. They are reached only after dispatch's own gates, inside
// the policy-change bracket. Until they are built, each of them is refused here as unavailable.
#include "app/worker/WorkerRuntime.hpp"
#include "domain/work/ContinuationFailure.hpp"

#include <string>

namespace corvane {

boost::asio::awaitable<WorkerSnapshot> WorkerRuntime::performProcedure(WorkerCommand) {
    throw ContinuationFailure::unavailable(std::string(automationUnavailable));
    co_return WorkerSnapshot{};
}

} // namespace corvane
