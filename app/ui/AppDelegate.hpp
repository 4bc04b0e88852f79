#pragma once

#include "app/presentation/LaunchKind.hpp"
#include "app/ui/ApplicationPresentationCoordinator.hpp"
#include "app/ui/DashboardDialogs.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

class CountdownPanelController;
class SettingsWindowController;
class StatusItemController;

// The application's root object. It owns the runtime and the presentation coordinator, starts the
// runtime at launch, hands a second start over to the copy that already runs (which brings its
// dashboard forward; when that copy cannot be reached, this one says it is already running),
// creates the dashboard's controller, the
// tray icon and the countdown panel, shows the dashboard unless launched as a login item, and turns every
// request to quit (the tray menu's Quit, SIGTERM, SIGINT) into an orderly shutdown that the application waits
// for.
//
// Main thread only; create it before the event loop runs and keep it until the loop returns.
class AppDelegate {
public:
    static constexpr std::string_view duplicateMessage = "Corvane is already running";
    static constexpr std::string_view duplicateInformativeText =
        "Another copy is answering prompts. Two copies would answer the same prompt twice, so this one will "
        "quit.";

    // The application's answer to a request to terminate.
    enum class TerminateReply { cancel, later };

    // What the delegate asks of the application and the desktop.
    struct Platform {
        // Shows an alert and returns once the user dismissed it.
        std::function<void(std::string_view message, std::string_view informativeText)> alert;
        // Asks the application to terminate; the request comes back through
        // applicationShouldTerminate().
        std::function<void()> terminate;
        // Ends the application once the shutdown it waited for has finished.
        std::function<void()> replyToTermination;
        // Asks the copy that serves the control socket to bring its dashboard forward; true when
        // it did. None: no copy can be asked.
        std::function<bool(const std::filesystem::path& controlSocket)> showRunningDashboard;
        ApplicationPresentationCoordinator::Actions presentation;
        // The dashboard's save and confirmation dialogs.
        DashboardDialogs dialogs{};

        // The Qt application's. Without a display an alert would wait for a click that can never
        // come, so its two lines go to standard error instead.
        static Platform standard();
    };

    AppDelegate(boost::asio::any_io_executor main, std::shared_ptr<AppRuntime> runtime,
                std::shared_ptr<const Clock> clock, LaunchKind launch,
                Platform platform = Platform::standard());
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Starts the runtime and, when this is the only copy, creates what the user sees.
    void applicationDidFinishLaunching();
    // The first request starts the shutdown and answers later; one while it runs is cancelled.
    TerminateReply applicationShouldTerminate();
    // Asks the application to terminate.
    void quitAll();

    const std::shared_ptr<AppRuntime>& runtime() const { return runtime_; }
    ApplicationPresentationCoordinator& presentation() { return presentation_; }
    StatusItemController* statusItemController() const { return statusItemController_.get(); }
    CountdownPanelController* countdownPanel() const { return panel_.get(); }
    SettingsWindowController* dashboard() const { return dashboard_.get(); }
    bool terminating() const { return terminating_; }

private:
    class QuitRequests;

    // Hands the launch over to the copy that runs already, or says it runs; then quits.
    void leaveToRunningCopy();
    void runDuplicateAlert();
    void createCountdownPanel();
    // Places a shown countdown panel again, clear of the dashboard that has just opened.
    void keepPanelClear();
    // The dashboard, and the dashboard on its General page.
    void openSettings();
    void openPreferences();

    boost::asio::any_io_executor main_;
    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<const Clock> clock_;
    LaunchKind launch_;
    Platform platform_;
    ApplicationPresentationCoordinator presentation_;
    std::unique_ptr<SettingsWindowController> dashboard_;
    std::unique_ptr<StatusItemController> statusItemController_;
    std::unique_ptr<CountdownPanelController> panel_;
    std::unique_ptr<QuitRequests> quitRequests_;
    ChangeSignal::Connection dashboardRequests_;
    ChangeSignal::Connection trayMoved_;
    bool terminating_ = false;
};

} // namespace corvane::ui
