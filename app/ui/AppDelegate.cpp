/*
 * Starts the runtime, builds the dashboard, tray icon and countdown panel in dependency order, and
 * turns quitting into an asynchronous shutdown. Quit events are swallowed by an event filter on
 * the application, which starts the shutdown; the event loop ends only after that has finished. A
 * launch that finds another copy running creates no windows and leaves by the same quit path. The
 * objects are tied together by callbacks that capture the delegate, so creation order decides
 * which pointers those callbacks may use unchecked.
 */
#include "app/ui/AppDelegate.hpp"

#include "app/runtime/AppRuntime.hpp"
#include "app/ui/CountdownPanelController.hpp"
#include "app/ui/SettingsWindowController.hpp"
#include "app/ui/StatusItemController.hpp"
#include "networking/control/WorkerClient.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QObject>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdio>
#include <string>

namespace corvane::ui {

namespace asio = boost::asio;

// Every request to quit the Qt application arrives as its Quit event; this filter hands it to the
// delegate instead, which quits once the runtime has shut down.
class AppDelegate::QuitRequests final : public QObject {
public:
    explicit QuitRequests(AppDelegate& delegate)
        : delegate_(delegate) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A filter on the application object also sees the events of other objects, so both the
        // receiver and the type are checked.
        if (watched != QCoreApplication::instance() || event->type() != QEvent::Quit)
            return false;
        // The reply is ignored: later and cancel both mean that this event must not end the loop
        // now.
        delegate_.applicationShouldTerminate();
        // Returning true keeps the event from the application, which would otherwise leave its
        // loop while the runtime is still running.
        return true;
    }

private:
    AppDelegate& delegate_;
};

namespace {

// A platform that draws nothing: Qt's offscreen and minimal platforms.
bool hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

void showAlert(std::string_view message, std::string_view informativeText) {
    if (!hasDisplay()) {
        const std::string lines = std::string(message) + "\n" + std::string(informativeText) + "\n";
        // The views need not end in a zero byte, so the text was copied into a std::string before
        // this C call.
        std::fputs(lines.c_str(), stderr);
        return;
    }
    QMessageBox alert;
    alert.setText(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
    alert.setInformativeText(
        QString::fromUtf8(informativeText.data(), static_cast<qsizetype>(informativeText.size())));
    alert.exec();
}

// The running copy's answer to showDashboard, also where it runs from another program file; any
// failure to get one means it cannot be reached.
bool askRunningCopyForDashboard(const std::filesystem::path& controlSocket) {
    try {
        WorkerClient::showDashboard(controlSocket);
        return true;
    } catch (const std::exception&) {
        // The reason is dropped here, and false makes the caller show the duplicate alert instead.
        return false;
    }
}

} // namespace

// The two ways to end differ on purpose. quit() arrives as a Quit event and so passes through the
// filter, while exit(0) ends the loop directly. With quit() as the reply, the filter would swallow
// it and terminating_ would cancel it, so the application would never end.
AppDelegate::Platform AppDelegate::Platform::standard() {
    return Platform{
        .alert = showAlert,
        .terminate = [] { QCoreApplication::quit(); },
        .replyToTermination = [] { QCoreApplication::exit(0); },
        .showRunningDashboard = askRunningCopyForDashboard,
        .presentation = ApplicationPresentationCoordinator::standardActions(),
        .dialogs = DashboardDialogs::standard(),
    };
}

// presentation_ is built from the member platform_, because the parameter has already been moved
// from; this relies on platform_ being declared before presentation_.
AppDelegate::AppDelegate(asio::any_io_executor main, std::shared_ptr<AppRuntime> runtime,
                         std::shared_ptr<const Clock> clock, LaunchKind launch, Platform platform)
    : main_(std::move(main))
    , runtime_(std::move(runtime))
    , clock_(std::move(clock))
    , launch_(launch)
    , platform_(std::move(platform))
    , presentation_(platform_.presentation)
    , quitRequests_(std::make_unique<QuitRequests>(*this)) {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(quitRequests_.get());
}

// Defined here, where the controllers' types are complete. Members go in reverse order of
// declaration: the signal connections first, then the panel, then the tray icon and dashboard that
// the panel's keptClear callback reads.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching() {
    presentation_.becomeAccessory();
    runtime_->start();
    // Any result but running means leaving. The dashboard, tray icon and panel then stay null, but
    // the runtime was started, so it still goes through the shutdown.
    if (runtime_->launch().get() != AppRuntime::Launch::running) {
        leaveToRunningCopy();
        return;
    }
    dashboard_ = std::make_unique<SettingsWindowController>(
        SettingsWindowController::Options{.main = main_,
                                          .runtime = runtime_,
                                          .presentation = presentation_,
                                          .clock = clock_,
                                          .defaults = runtime_->defaults(),
                                          .dialogs = platform_.dialogs,
                                          .pace = RefreshPace::frames(),
                                          .quit = [this] { quitAll(); }});
    // Comes after the dashboard, which its callbacks dereference without a check, and before the
    // panel, which reads the tray icon's area.
    statusItemController_ = std::make_unique<StatusItemController>(
        main_, runtime_, clock_,
        StatusItemController::Dashboard{.open = [this] { openSettings(); },
                                        .openSettings = [this] { openPreferences(); }});
    createCountdownPanel();
    dashboardRequests_ = runtime_->dashboardRequests().connect([this] { openSettings(); });
    if (opensDashboardAtLaunch(launch_))
        openSettings();
}

void AppDelegate::leaveToRunningCopy() {
    // A platform without this callback counts as a copy that cannot be reached. Either way this
    // copy quits afterwards.
    if (!platform_.showRunningDashboard || !platform_.showRunningDashboard(runtime_->paths().controlSocket()))
        runDuplicateAlert();
    quitAll();
}

void AppDelegate::runDuplicateAlert() {
    // Must stay in scope until the alert has returned, so that the modal presentation covers the
    // whole time it is open.
    const ApplicationPresentationCoordinator::ModalPresentation modal(presentation_);
    platform_.alert(duplicateMessage, duplicateInformativeText);
}

void AppDelegate::createCountdownPanel() {
    CountdownPanelController::Options options;
    options.clock = clock_;
    // The panel stays clear of the tray's icon and its open menu, and moves when the menu does;
    // then, where the screen leaves room, of the dashboard's title bar, menu bar and header.
    options.keptClear = [this] {
        // Gathered anew on each call. One tray rectangle plus a controls area gives two entries;
        // without a controls area only the tray's remain.
        std::vector<QRect> clear = statusItemController_->occupiedArea();
        if (const auto controls = dashboard_ ? dashboard_->controlsArea() : std::nullopt)
            clear.push_back(*controls);
        return clear;
    };
    panel_ = std::make_unique<CountdownPanelController>(runtime_, std::move(options));
    // Connected once panel_ is set, so the callback needs no null check.
    trayMoved_ = statusItemController_->occupiedAreaChanged().connect([this] { panel_->update(); });
}

void AppDelegate::openSettings() {
    dashboard_->show();
    keepPanelClear();
}

void AppDelegate::openPreferences() {
    dashboard_->showSettings();
    keepPanelClear();
}

void AppDelegate::keepPanelClear() {
    // A countdown panel shown before the dashboard opened moves off its controls.
    if (panel_)
        panel_->update();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (terminating_)
        return TerminateReply::cancel;
    // Set before the coroutine is spawned and never reset, so a second request cannot start
    // another shutdown.
    terminating_ = true;
    // The coroutine captures its own copies of the runtime pointer and the reply rather than the
    // delegate, so the runtime stays alive until shutdown() completes.
    asio::co_spawn(
        main_,
        [runtime = runtime_, reply = platform_.replyToTermination]() -> asio::awaitable<void> {
            co_await runtime->shutdown();
            reply();
        },
        asio::detached);
    return TerminateReply::later;
}

void AppDelegate::quitAll() {
    platform_.terminate();
}

} // namespace corvane::ui
