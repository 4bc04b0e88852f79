// The corvane program: the headless client of a running instance when the first argument asks
// for one, otherwise the application, whose main thread is the Qt event loop.
#include "app/AppRuntime.hpp"
#include "app/qt/QtExecutor.hpp"

#include <QApplication>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/thread_pool.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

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

// Quits once the runtime has shut down in order; a request while one is served is dropped.
class QuitRequests {
public:
    QuitRequests(asio::any_io_executor main, std::shared_ptr<AppRuntime> runtime)
        : main_(std::move(main))
        , runtime_(std::move(runtime)) {}

    void request(int status) {
        if (terminating_)
            return;
        terminating_ = true;
        asio::co_spawn(
            main_,
            [runtime = runtime_, status]() -> asio::awaitable<void> {
                co_await runtime->shutdown();
                QCoreApplication::exit(status);
            },
            asio::detached);
    }

private:
    asio::any_io_executor main_;
    std::shared_ptr<AppRuntime> runtime_;
    bool terminating_ = false;
};

int runApplication(int argc, char** argv) {
    // The engines' threads. The pool outlives everything below, down to the last coroutine that
    // Qt's event queue still holds when the application object goes.
    asio::thread_pool pool(4);
    chooseOffscreenWithoutDisplay();
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    corvane::ui::QtEventLoopContext mainContext;
    const asio::any_io_executor main = mainContext.executor();

    const auto runtime = AppRuntime::create(main, pool.get_executor(), AppRuntime::Environment::standard());
    QuitRequests quit(main, runtime);
    asio::post(main, [&] {
        runtime->start();
        if (runtime->launch().get() != AppRuntime::Launch::running) {
            std::fputs("Corvane is already running\n"
                       "Another copy is answering prompts. Two copies would answer the same prompt twice, so "
                       "this one will quit.\n",
                       stderr);
            quit.request(0);
        }
    });

    // SIGTERM and SIGINT end the application through the same ordered shutdown as a quit.
    asio::signal_set stopSignals(pool, SIGTERM, SIGINT);
    stopSignals.async_wait([&](const boost::system::error_code& error, int) {
        if (!error)
            asio::post(main, [&] { quit.request(0); });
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
    if (headlessCommand(argc, argv)) {
        std::fputs("The headless client is not available in this build.\n", stderr);
        return 1;
    }
    return runApplication(argc, argv);
}
