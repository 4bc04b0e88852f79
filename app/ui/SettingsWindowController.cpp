#include "app/ui/SettingsWindowController.hpp"

#include "app/runtime/AppRuntime.hpp"
#include "app/ui/SaveFailureNotice.hpp"
#include "platform/UserDefaults.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <charconv>
#include <map>
#include <string>

namespace corvane::ui {

namespace {

std::optional<int> dimension(const std::map<std::string, std::string>& frame, const std::string& key) {
    const auto found = frame.find(key);
    if (found == frame.end())
        return std::nullopt;
    int value = 0;
    const auto [end, error] =
        std::from_chars(found->second.data(), found->second.data() + found->second.size(), value);
    if (error != std::errc() || end != found->second.data() + found->second.size() || value <= 0)
        return std::nullopt;
    return value;
}

ApplicationPresentationCoordinator::WindowIdentity identity(const QWidget& window) {
    return reinterpret_cast<ApplicationPresentationCoordinator::WindowIdentity>(&window);
}

} // namespace

DashboardWindow::DashboardWindow(SettingsWindow::Context context, SaveFailureTracker& saveFailures,
                                 std::function<void(DashboardWindow&)> closed)
    : closed_(std::move(closed))
    , content_(std::move(context)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(0);
    layout_.setMenuBar(&menuBar_);
    layout_.addWidget(&content_, 1);
    attachSaveFailureNotice(layout_, saveFailures);
}

void DashboardWindow::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted() && closed_)
        closed_(*this);
}

void DashboardWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    content_.setTicking(true);
}

void DashboardWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    content_.setTicking(false);
}

SettingsWindowController::SettingsWindowController(Options options)
    : options_(std::move(options)) {}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::show() {
    if (!window_) {
        options_.runtime->setup()->refresh();
        window_ = std::make_unique<DashboardWindow>(
            SettingsWindow::Context{.main = options_.main,
                                    .runtime = options_.runtime,
                                    .navigation = navigation_,
                                    .clock = options_.clock,
                                    .dialogs = options_.dialogs,
                                    .settingsPages = options_.settingsPages,
                                    .pace = options_.pace},
            options_.runtime->saveFailures(), [this](DashboardWindow& closed) { windowWillClose(closed); });
        window_->setWindowTitle(QStringLiteral("Corvane"));
        // The content sizes are those of the part below the menu bar.
        const int menuBarHeight = window_->menuBar().sizeHint().height();
        window_->setMinimumSize(minimumContentWidth, minimumContentHeight + menuBarHeight);
        window_->resize(savedSize().value_or(QSize(contentWidth, contentHeight + menuBarHeight)));
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window_->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
        options_.presentation.windowDidOpen(identity(*window_));
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowController::showSettings() {
    navigation_.navigate(DashboardRoute::settings);
    show();
}

void SettingsWindowController::windowWillClose(DashboardWindow& window) {
    options_.presentation.windowDidClose(identity(window));
    if (&window != window_.get())
        return;
    saveSize(window.size());
    // The window is closing inside its own event: it goes once that has ended.
    window_.release()->deleteLater();
}

std::optional<QSize> SettingsWindowController::savedSize() const {
    if (!options_.defaults)
        return std::nullopt;
    const auto frame = options_.defaults->stringDictionary(frameAutosaveName);
    if (!frame)
        return std::nullopt;
    const auto width = dimension(*frame, "width");
    const auto height = dimension(*frame, "height");
    if (!width || !height)
        return std::nullopt;
    return QSize(*width, *height);
}

void SettingsWindowController::saveSize(const QSize& size) {
    if (!options_.defaults)
        return;
    options_.defaults->setStringDictionary(frameAutosaveName,
                                           {{"width", QString::number(size.width()).toStdString()},
                                            {"height", QString::number(size.height()).toStdString()}});
    options_.defaults->synchronize();
}

} // namespace corvane::ui
