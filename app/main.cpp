// The corvane program: the headless client of a running instance when the first argument asks
// for one, otherwise the application, whose main thread is the Qt event loop.
#include "app/AppRuntime.hpp"
#include "app/RuntimeControlEndpoint.hpp"
#include "app/headless/HeadlessClient.hpp"
#include "app/qt/QtExecutor.hpp"
#include "app/services/ApplicationFolders.hpp"
#include "app/services/SystemServices.hpp"
#include "app/ui/AppDelegate.hpp"
#include "domain/core/Clock.hpp"
#include "networking/control/WorkerClient.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/log/Logger.hpp"
#include "storage/paths/AppPaths.hpp"

#include <QApplication>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

namespace asio = boost::asio;
using corvane::AppRuntime;

bool headlessCommand(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    return first.starts_with("--worker") || first.starts_with("--cursor");
}

// Without a display the application runs on Qt's offscreen platform, so that its engines,
// sockets and hooks work on a headless machine.
void chooseOffscreenWithoutDisplay() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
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

int runApplication(int argc, char** argv) {
    if (!applicationFoldersUsable())
        return 1;
    // The engines' threads. The pool outlives everything below, down to the last coroutine that
    // Qt's event queue still holds when the application object goes.
    asio::thread_pool pool(4);
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    corvane::ui::QtEventLoopContext mainContext;
    const asio::any_io_executor main = mainContext.executor();

    AppRuntime::Environment environment = AppRuntime::Environment::standard();
    const std::shared_ptr<const corvane::Clock> clock = environment.clock;
    AppRuntime::Parts parts;
    parts.controlServer = [main, background = pool.get_executor()](const std::filesystem::path& socket,
                                                                   AppRuntime::ControlHandler handler) {
        return std::make_unique<corvane::RuntimeControlEndpoint>(socket, main, background,
                                                                 std::move(handler));
    };
    corvane::ui::AppDelegate delegate(
        main, AppRuntime::create(main, pool.get_executor(), std::move(environment), std::move(parts)), clock,
        corvane::launchKind(std::vector<std::string>(argv + 1, argv + argc)));
    asio::post(main, [&] { delegate.applicationDidFinishLaunching(); });

    // SIGTERM and SIGINT end the application as a quit request does.
    asio::signal_set stopSignals(pool, SIGTERM, SIGINT);
    stopSignals.async_wait([&](const boost::system::error_code& error, int) {
        if (!error)
            asio::post(main, [&] { delegate.quitAll(); });
    });

    const int status = QApplication::exec();
    // The shutdown has stopped every engine: what is left on the pool finishes (cancelled waits
    // included) rather than being dropped half way.
    stopSignals.cancel();
    pool.join();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    if (headlessCommand(argc, argv))
        return runHeadless(argc, argv);
    return runApplication(argc, argv);
}
