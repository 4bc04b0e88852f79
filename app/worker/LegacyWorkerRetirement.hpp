#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace corvane {

namespace platform {
class LegacyAgentService;
} // namespace platform

// What the retirement of the earlier release's background worker reaches: the service manager,
// the old worker's stop request and "launchctl".
struct LegacyWorkerRetirement {
    std::shared_ptr<platform::LegacyAgentService> service;
    // Asks the old worker to stop; never fails, returns within about 2 s.
    std::function<boost::asio::awaitable<void>()> requestStop;
    // Where the launchctl inspection runs, off the main thread.
    boost::asio::any_io_executor blocking;
    std::filesystem::path launchctl = "/bin/launchctl";
    // How long launchctl may take before it is ended and the inspection fails.
    std::chrono::milliseconds inspectionLimit{2000};
    uid_t user = 0;

    // The program's retirement: this platform's service manager, the old worker's own client
    // (its blocking wait on `blocking`), "/bin/launchctl" and the real user.
    static LegacyWorkerRetirement standard(boost::asio::any_io_executor blocking);
};

// Makes sure the earlier release's background worker no longer runs before this one takes the
// continuation lease: an agent that is not registered is left alone; one that is enabled, needs
// approval or is not found but still loaded is asked to stop and then unregistered. Throws the
// inspection's and the unregistration's failures.
boost::asio::awaitable<void> retireLegacyWorker(LegacyWorkerRetirement retirement);

// Whether launchd reports the old worker loaded in the user's session: "launchctl print
// gui/<user>/<label>" exiting 0. A launchctl still running after the limit is ended and the call
// fails with Refusal (unavailable) "Could not inspect the previous controller; retry
// setup"; a cancelled wait ends launchctl too. Either way the child is reaped. A launch failure
// is thrown as it is.
boost::asio::awaitable<bool> legacyWorkerLoaded(LegacyWorkerRetirement retirement);

} // namespace corvane
