// The corvane program: the headless client of a running instance when the first argument asks
// for one, otherwise the application, whose main thread is the Qt event loop. The headless path
// never starts Qt, so it needs no display.
#include "app/headless/HeadlessClient.hpp"
#include "app/ui/ApplicationMain.hpp"
#include "networking/control/WorkerClient.hpp"
#include "storage/paths/AppPaths.hpp"

#include <csignal>
#include <string>
#include <string_view>
#include <unistd.h>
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
            return corvane::WorkerClient::call(command, socket);
        },
        corvane::HeadlessStreams::standard());
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (headlessCommand(argc, argv))
        return runHeadless(argc, argv);
    return corvane::ui::runApplication(argc, argv);
}
