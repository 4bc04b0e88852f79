#include "app/ui/ApplicationMain.hpp"

#include "app/automation/AppleScriptExecutor.hpp"
#include "app/automation/ITermBackend.hpp"
#include "app/continuation/WorkerContinuationCoordinator.hpp"
#include "app/cursor/CursorIntegration.hpp"
#include "app/presentation/LaunchKind.hpp"
#include "app/qt/QtExecutor.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/runtime/PeriodicLoop.hpp"
#include "app/runtime/RuntimeControlEndpoint.hpp"
#include "app/services/SingleInstanceLock.hpp"
#include "app/services/SystemServices.hpp"
#include "app/ui/AboutView.hpp"
#include "app/ui/AppDelegate.hpp"
#include "app/ui/ApplicationIdentity.hpp"
#include "app/ui/kit/ControlContrastStyle.hpp"
#include "app/ui/kit/WheelFocusGuard.hpp"
#include "app/worker/WorkerRuntime.hpp"
#include "domain/core/Clock.hpp"
#include "platform/async/ThreadPools.hpp"
#include "platform/scripting/OsascriptRunner.hpp"
#include "platform/workspace/Workspace.hpp"

#include <QApplication>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvane::ui {

namespace {

namespace asio = boost::asio;

// Without a display the application runs on Qt's offscreen platform, so that its engines,
// sockets and hooks work on a headless machine.
void chooseOffscreenWithoutDisplay() {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

} // namespace

int runApplication(int argc, char** argv, std::shared_ptr<SingleInstanceLock> instanceLock) {
    // The engines' threads and the blocking work's. The pools outlive everything below, down to
    // the last coroutine that Qt's event queue still holds when the application object goes.
    platform::ThreadPools pools;
    const asio::any_io_executor pool = pools.add(4);
    // The thread of the engines that the periodic work drives: the worker command runtime's, the
    // Cursor runtime's backend and the continuation coordinator's poll. Unlike the other actors
    // they do not spread over the shared pool: a beat crosses many of their strands in a row, and
    // on a pool each crossing wakes another sleeping thread, while on one thread it only queues
    // behind the running step, so an idle program wakes one thread per beat instead of all four.
    // Their blocking work (the Codex state readers, Cursor's agent tool, the native adapters'
    // files and children, the hook file) goes to the shared pool instead, so this thread, which
    // also answers the Cursor hooks that an agent waits on, never waits behind a slow read.
    const asio::any_io_executor engines = pools.add(1);
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    ApplicationIdentity::apply();
    // The application's information carries the version the About section shows.
    QApplication::setApplicationVersion(QString::fromStdString(AboutView::versionText()));
    WheelFocusGuard::install(application);
    ControlContrastStyle::install(application);
    QApplication::setQuitOnLastWindowClosed(false);
    QtEventLoopContext mainContext;
    const asio::any_io_executor main = mainContext.executor();

    AppRuntime::Environment environment = AppRuntime::Environment::standard();
    environment.instanceLock = std::move(instanceLock);
    const std::shared_ptr<const Clock> clock = environment.facilities.clock;
    // The runtime's watchdog, the worker's refresh and the Cursor refresh share one 5-second timer,
    // so that an idle application wakes once for all three.
    environment.periodicWork = PeriodicLoop::continuous(main, WorkerRuntime::refreshSeconds, clock);
    AppRuntime::Parts parts;
    // One iTerm2 backend for both screen sources and the Cursor runtime; it makes a new executor
    // whenever the current one is stuck behind a hung script.
    parts.iTerm =
        std::make_shared<ITermBackend>(std::make_shared<platform::SystemWorkspace>(), [background = pool] {
            return std::make_shared<AppleScriptExecutor>(
                background, std::make_shared<platform::OsascriptRunner>(), makeLogger("applescript"));
        });
    // The Cursor runtime reaches Cursor's command-line chats through the same iTerm2 backend.
    CursorIntegration::Services cursor = CursorIntegration::Services::standard(
        main, engines, environment.facilities, environment.locations.paths, parts.iTerm);
    cursor.blocking = pool;
    cursor.periodicWork = environment.periodicWork;
    parts.cursor = std::make_shared<CursorIntegration>(std::move(cursor));
    parts.controlServer = [main, background = pool](const std::filesystem::path& socket,
                                                    AppRuntime::ControlHandler handler) {
        return std::make_unique<RuntimeControlEndpoint>(socket, main, background, std::move(handler));
    };
    // The worker command runtime builds its engines on the pool once the start-up configures it;
    // it tells sleep, wake and keep-awake through the runtime's own session and power assertion.
    WorkerRuntime::Services worker = WorkerRuntime::Services::standard(
        main, engines, pool, environment.facilities, environment.locations.paths);
    worker.session = environment.desktop;
    worker.power = environment.power;
    worker.periodicWork = environment.periodicWork;
    parts.codex = WorkerRuntime::create(parts.cursor, std::move(worker));
    // The dashboard's client of the worker performs each command through the worker command
    // runtime itself, in process, never through the control socket.
    if (parts.codex) {
        parts.continuation = WorkerContinuationCoordinator::create(
            main, engines, WorkerContinuationCoordinator::performingThrough(parts.codex));
        // Its poll serves the dashboard, which shows it once open, and the tray icon, which
        // watches once it is shown.
        parts.continuation->setWatched(ContinuationCoordinator::Watcher::window, false);
    }
    AppDelegate delegate(main, AppRuntime::create(main, pool, std::move(environment), std::move(parts)),
                         clock, launchKind(std::vector<std::string>(argv + 1, argv + argc)));
    asio::post(main, [&] { delegate.applicationDidFinishLaunching(); });

    // SIGTERM and SIGINT end the application as a quit request does.
    asio::signal_set stopSignals(pool, SIGTERM, SIGINT);
    stopSignals.async_wait([&](const boost::system::error_code& error, int) {
        if (!error)
            asio::post(main, [&] { delegate.quitAll(); });
    });

    const int status = QApplication::exec();
    // The shutdown has stopped every engine and waited for the files' writes: what is left on the
    // pools finishes (cancelled waits included) rather than being dropped half way, also where a
    // step on one pool queues the next on the other.
    stopSignals.cancel();
    pools.join();
    return status;
}

} // namespace corvane::ui
