/*
 * Assembles the worker's services from the executors, facilities and paths it is given, and runs
 * the desktop readiness check on the blocking executor so that the awaiting coroutine is suspended
 * meanwhile. `reach` and `periodicWork` keep their defaults.
 */
#include "app/worker/WorkerServices.hpp"

#include "app/services/SystemServices.hpp"
#include "app/worker/LegacyWorkerRetirement.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/power/PowerSource.hpp"

#include <utility>

namespace corvane {

WorkerServices WorkerServices::standard(boost::asio::any_io_executor main,
                                        boost::asio::any_io_executor background,
                                        boost::asio::any_io_executor blocking, EngineFacilities facilities,
                                        AppPaths paths) {
    CodexDesktop desktop = CodexDesktop::standard();
    // Copied now because `desktop` is moved into the result before the Claude Code paths are built
    // from it.
    const std::filesystem::path home = desktop.userHome;
    // The retirement and the readers take `blocking` and the clock here, while the arguments still
    // hold them; the initializer below moves both away.
    LegacyWorkerRetirement retirement = LegacyWorkerRetirement::standard(blocking);
    CodexProfileReaderFactory readers = codexStateReaders(blocking, facilities.clock);
    return WorkerServices{
        .main = std::move(main),
        .background = std::move(background),
        .blocking = std::move(blocking),
        .facilities = std::move(facilities),
        .paths = std::move(paths),
        .desktop = std::move(desktop),
        .session = platform::makeDesktopSession(),
        .power = platform::makePowerAssertion(),
        .powerSource = std::make_shared<platform::PowerSource>(),
        .retire = [retirement = std::move(retirement)] { return retireLegacyWorker(retirement); },
        .makeReader = std::move(readers),
        // This platform keeps Claude Code in the user's own folder or the local prefix.
        .claudeCandidates = {home / ".local/bin/claude", "/usr/local/bin/claude"},
    };
}

boost::asio::awaitable<bool> WorkerServices::desktopInteractive() const {
    // The check holds its own copy of the session pointer, so on the other executor it doesn't
    // reach through this object.
    std::function<bool()> look = [session = desktop.session] {
        return currentDesktopSessionReadiness(*session);
    };
    co_return co_await runBlocking(blocking, std::move(look));
}

} // namespace corvane
