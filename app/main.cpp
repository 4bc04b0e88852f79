// The corvane program: the headless client of a running instance when the first argument asks
// for one, otherwise the application, whose main thread is the Qt event loop. The headless path
// never starts Qt, so it needs no display.
#include "app/headless/HeadlessClient.hpp"
#include "app/services/ApplicationFolders.hpp"
#include "app/services/SingleInstanceLock.hpp"
#include "app/services/SystemServices.hpp"
#include "app/ui/ApplicationMain.hpp"
#include "networking/control/WorkerClient.hpp"
#include "platform/MemoryPolicy.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "storage/paths/AppPaths.hpp"

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

bool headlessCommand(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    return first.starts_with("--worker") || first.starts_with("--cursor");
}

// One command to the running application over its control socket; nothing else of the support
// folder is touched.
int runHeadless(int argc, char** argv) {
    const std::filesystem::path socket = corvane::AppPaths::standard().controlSocket();
    return corvane::runHeadlessCommand(
        std::vector<std::string>(argv + 1, argv + argc), STDIN_FILENO,
        [&socket](const corvane::WorkerCommand& command) {
            return corvane::WorkerClient::request(command, socket);
        },
        corvane::HeadlessStreams::standard());
}

// The application's folders can be worked in, or one sentence saying why not, on standard error
// and in the system log.
bool applicationFoldersUsable() {
    std::optional<std::string> fault;
    try {
        fault = corvane::prepareApplicationFolders(corvane::AppPaths::standard(),
                                                   corvane::platform::FileUserDefaults::standardFile());
    } catch (const std::exception& error) { // no home folder
        fault = std::string("Corvane cannot start: ") + error.what();
    }
    if (!fault)
        return true;
    corvane::makeLogger("app")->error(*fault);
    std::fprintf(stderr, "%s\n", fault->c_str());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    corvane::platform::keepFreedMemoryForReuse();
    std::signal(SIGPIPE, SIG_IGN);
    if (headlessCommand(argc, argv))
        return runHeadless(argc, argv);
    if (!applicationFoldersUsable())
        return 1;
    // The instance lock is taken first thing: a hook that finds no socket yet waits for a Corvane
    // that holds it, and everything else of the start comes before the socket.
    auto instanceLock = std::make_shared<corvane::SingleInstanceLock>(corvane::makeLogger("app"));
    instanceLock->acquire(corvane::AppPaths::standard().instanceLock());
    return corvane::ui::runApplication(argc, argv, std::move(instanceLock));
}
