#include "app/ui/CountdownPanelController.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/presentation/CountdownPanelPresentation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/CountdownPanelView.hpp"
#include "app/ui/WindowPlacement.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/ClockReading.hpp"
#include "platform/SystemClock.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace corvane::ui {
namespace {

std::optional<QRect> primaryScreenArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return std::nullopt;
    return screen->availableGeometry();
}

} // namespace

CountdownPanelController::CountdownPanelController(std::shared_ptr<AppRuntime> runtime, Options options)
    : runtime_(std::move(runtime))
    , options_(std::move(options))
    , ticker_([this] { refreshRows(); }) {
    if (!options_.clock)
        options_.clock = std::make_shared<platform::SystemClock>();
    if (!options_.availableArea)
        options_.availableArea = primaryScreenArea;

    panel_ = std::make_unique<CountdownPanelView>(
        [approvals = runtime_->approvals()](const PromptID& prompt) { approvals->cancel(prompt); });
    // A floating tool window without a frame that stays above other windows and never becomes
    // the active window, so the agent's window keeps the keyboard.
    panel_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);

    settingsChanged_ = runtime_->settings().changed().connect([this] { update(); });
    snapshotChanged_ = runtime_->approvals()->snapshot().changed().connect([this] { update(); });
    update();
}

CountdownPanelController::~CountdownPanelController() = default;

void CountdownPanelController::update() {
    const ClockReading now = ClockReading::of(*options_.clock);
    const std::vector<LivePrompt> counting = runtime_->approvals()->countingPrompts();
    const CountdownPanelPresentation presentation =
        countdownPanelPresentation(runtime_->settings().get().showsCountdownPanel, counting, now);
    if (!presentation.shown) {
        // The panel's timer runs only while it is shown.
        ticker_.stop();
        if (panel_->isVisible())
            panel_->hide();
        return;
    }
    const std::optional<QRect> area = options_.availableArea();
    // The panel is never taller than the area less its margins above and below; past that the
    // rows' commands scroll inside them.
    if (area)
        panel_->setMaximumHeight(std::max(area->height() - 2 * margin, 1));
    panel_->setRows(presentation.rows);
    // Placed on every update, so a panel the user dragged away returns to its corner.
    if (area) {
        const std::vector<QRect> keptClear = options_.keptClear ? options_.keptClear() : std::vector<QRect>{};
        panel_->move(WindowPlacement::topRightClearOf(*area, panel_->size(), margin, keptClear));
    }
    if (!panel_->isVisible())
        panel_->show();
    ticker_.wakeAt(nextCountdownPanelChange(counting, now), now.date);
}

void CountdownPanelController::refreshRows() {
    const ClockReading now = ClockReading::of(*options_.clock);
    const std::vector<LivePrompt> counting = runtime_->approvals()->countingPrompts();
    panel_->setRows(countdownPanelRows(counting, now));
    ticker_.wakeAt(nextCountdownPanelChange(counting, now), now.date);
}

} // namespace corvane::ui
