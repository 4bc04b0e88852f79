#include "app/worker/LegacyWorkerRetirement.hpp"

#include "domain/core/Refusal.hpp"
#include "networking/control/LegacyWorkerClient.hpp"
#include "networking/control/WorkerService.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/process/ChildProcess.hpp"
#include "platform/process/ChildProcessError.hpp"
#include "platform/process/LegacyAgentService.hpp"
#include "platform/process/ProcessEnvironment.hpp"

#include <string>
#include <utility>

namespace corvane {

LegacyWorkerRetirement LegacyWorkerRetirement::standard(boost::asio::any_io_executor blocking) {
    return {.service = platform::makeLegacyAgentService(),
            .requestStop = [blocking]() -> boost::asio::awaitable<void> {
                co_await runOn(blocking, []() -> boost::asio::awaitable<void> {
                    LegacyWorkerClient::requestStop();
                    co_return;
                });
            },
            .blocking = blocking,
            .user = platform::realUserID()};
}

namespace {

// "launchctl print gui/<user>/<label>", its output dropped. Built outside the coroutine: GCC 12
// destroys the temporaries of an aggregate initialised inside one twice.
platform::ChildProcessOptions launchctlPrint(const LegacyWorkerRetirement& retirement) {
    platform::ChildProcessOptions options;
    options.program = retirement.launchctl;
    options.arguments = {"print",
                         "gui/" + std::to_string(retirement.user) + "/" + std::string(WorkerService::name)};
    options.environment = platform::processEnvironment();
    options.timeLimit = retirement.inspectionLimit;
    return options;
}

} // namespace

boost::asio::awaitable<bool> legacyWorkerLoaded(LegacyWorkerRetirement retirement) {
    const boost::asio::any_io_executor blocking = retirement.blocking;
    // The child is owned by the wait: a time-out or a cancellation ends and reaps it. The work is
    // named before it is awaited: GCC 12 destroys a capturing temporary of a co_await twice.
    auto inspection = [retirement = std::move(retirement)]() -> boost::asio::awaitable<bool> {
        try {
            const platform::ChildResult result =
                co_await platform::ChildProcess::run(retirement.blocking, launchctlPrint(retirement));
            co_return result.succeeded();
        } catch (const platform::ChildProcessError& error) {
            if (error.reason() != platform::ChildProcessError::Reason::timedOut)
                throw;
        }
        throw Refusal::unavailable("Could not inspect the previous controller; retry setup");
    };
    co_return co_await runOn(blocking, std::move(inspection));
}

boost::asio::awaitable<void> retireLegacyWorker(LegacyWorkerRetirement retirement) {
    using Status = platform::LegacyAgentService::Status;
    const Status status = retirement.service->status(WorkerService::plist);
    if (status == Status::notRegistered)
        co_return;
    if (status == Status::notFound && !co_await legacyWorkerLoaded(retirement))
        co_return;
    co_await retirement.requestStop();
    co_await retirement.service->unregister(WorkerService::plist);
}

} // namespace corvane
