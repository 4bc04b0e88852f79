#include "app/ui/SettingsWindowController.hpp"

#include "app/runtime/AppRuntime.hpp"
#include "app/ui/SaveFailureNotice.hpp"
#include "app/ui/WindowPlacement.hpp"
#include "platform/UserDefaults.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWindow>
#include <algorithm>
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

// The frame a desktop is likely to put around a window, for a window whose desktop tells its frame
// only once the window is shown: the style's title bar and borders. Without it a window fitted to
// the whole area would have its title bar pushed out of the area.
QMargins likelyFrame(const QWidget& window) {
    const QStyle* style = window.style();
    const int border = style->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, &window);
    const int titleBar = style->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QMargins(border, titleBar + border, border, border);
}

std::optional<QRect> primaryScreenArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return std::nullopt;
    return screen->availableGeometry();
}

ApplicationPresentationCoordinator::WindowIdentity identity(const QWidget& window) {
    return reinterpret_cast<ApplicationPresentationCoordinator::WindowIdentity>(&window);
}

} // namespace

DashboardWindow::DashboardWindow(SettingsWindow::Context context, SaveFailureTracker& saveFailures,
                                 DashboardMenuBar::Commands commands,
                                 std::function<void(DashboardWindow&)> closed)
    : closed_(std::move(closed))
    , menuBar_(*this, std::move(commands))
    , content_(std::move(context)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(0);
    layout_.setMenuBar(&menuBar_);
    scroller_.setWidgetResizable(true);
    scroller_.setFrameShape(QFrame::NoFrame);
    // Tab goes from control to control; the area shows no focus of its own.
    scroller_.setFocusPolicy(Qt::NoFocus);
    scroller_.setWidget(&content_);
    layout_.addWidget(&scroller_, 1);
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
    : options_(std::move(options)) {
    if (!options_.availableArea)
        options_.availableArea = primaryScreenArea;
}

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
            options_.runtime->saveFailures(),
            DashboardMenuBar::Commands{.openDashboard = [this] { show(); },
                                       .openSettings = [this] { showSettings(); },
                                       .quit = options_.quit},
            [this](DashboardWindow& closed) { windowWillClose(closed); });
        window_->setWindowTitle(QStringLiteral("Corvane"));
        // The content sizes are those of the part below the menu bar.
        const QSize aboveContent(0, window_->menuBar().sizeHint().height());
        const QSize minimum = QSize(minimumContentWidth, minimumContentHeight) + aboveContent;
        const QSize wanted = savedSize().value_or(QSize(contentWidth, contentHeight) + aboveContent);
        if (const auto area = options_.availableArea()) {
            // The frame the platform puts around the window, where it tells before the window is
            // shown; a desktop that draws its own frame tells only then, and the frame of the
            // window before counts for this one, or, for the first, the likely frame.
            window_->winId();
            const QMargins told =
                window_->windowHandle() ? window_->windowHandle()->frameMargins() : QMargins();
            const QMargins frame = !told.isNull() ? told : !frame_.isNull() ? frame_ : likelyFrame(*window_);
            const WindowPlacement placement = WindowPlacement::centred(*area, minimum, wanted, frame);
            // The content is as narrow as the window may be, beside the scroll bar it may need, so
            // that the header's buttons stay in sight, and as low: each page scrolls inside it,
            // and no second scroll bar scrolls the page's own.
            const int scrollBar = window_->contentScroller().verticalScrollBar()->sizeHint().width();
            window_->content().setMinimumWidth(
                std::min(minimumContentWidth, placement.minimum.width() - scrollBar));
            window_->content().setMinimumHeight(
                std::min(minimumContentHeight, placement.minimum.height() - aboveContent.height()));
            window_->setMinimumSize(placement.minimum);
            // Placed by the window's own corner, inside the frame counted: a desktop that tells
            // its frame only once the window is shown would otherwise take the frame's corner for
            // the window's, and push the title bar above the area.
            window_->setGeometry(
                QRect(placement.topLeft + QPoint(frame.left(), frame.top()), placement.size));
        } else {
            window_->setMinimumSize(minimum);
            window_->resize(wanted);
        }
        options_.presentation.windowDidOpen(identity(*window_));
    }
    // A minimized dashboard comes back, rather than being raised behind its icon.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

std::optional<QRect> SettingsWindowController::controlsArea() const {
    if (!window_ || !window_->isVisible())
        return std::nullopt;
    const QRect frame = window_->frameGeometry();
    const QWidget& header = window_->content().headerBar();
    const int bottom = header.mapToGlobal(QPoint(0, header.height() - 1)).y();
    return QRect(frame.topLeft(), QPoint(frame.right(), std::max(frame.top(), bottom)));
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
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    frame_ = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                      outer.bottom() - inner.bottom());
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
