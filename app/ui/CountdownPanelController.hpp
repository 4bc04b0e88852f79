#pragma once

#include "app/ui/NextChangeTimer.hpp"
#include "kit/ChangeSignal.hpp"

#include <QRect>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

class CountdownPanelView;

// Owns the floating countdown panel and decides when it is on screen: in the top-right corner of
// the screen's available area while the user wants the panel and a prompt counts down, hidden
// otherwise, and never taller than that area less its margins, the rows' commands scrolling inside
// them where they need more. Where the tray's icon or its open menu sit in that corner the panel
// moves clear of them, so that its Cancel buttons stay in view and within reach. The panel never
// takes focus from the window the user works in. It follows the runtime's settings and the
// approval coordinator by itself; update() places it again when what it keeps clear of moves.
//
// Main thread only.
class CountdownPanelController {
public:
    // The distance between the panel and the corner of the available area.
    static constexpr int margin = 16;

    struct Options {
        // The time the countdowns are measured against; the system clock when absent.
        std::shared_ptr<const Clock> clock;
        // The area the panel is placed in (the primary screen less panels and docks); when it
        // gives none, the panel keeps its position. The primary screen's when absent.
        std::function<std::optional<QRect>()> availableArea;
        // What the panel must not cover (the tray's icon and its menu while open); nothing when
        // absent.
        std::function<std::vector<QRect>()> keptClear;
    };

    explicit CountdownPanelController(std::shared_ptr<AppRuntime> runtime, Options options = {});
    ~CountdownPanelController();
    CountdownPanelController(const CountdownPanelController&) = delete;
    CountdownPanelController& operator=(const CountdownPanelController&) = delete;

    // Shows and places the panel, or hides it, for the current state.
    void update();

    CountdownPanelView& panel() { return *panel_; }
    // How long the panel waits for a row's next second; none while it sleeps.
    std::optional<std::chrono::milliseconds> clockDelay() const { return ticker_.delay(); }

private:
    // Brings the rows' time left up to date, leaving the panel where it is, and sets the timer for
    // their next second.
    void refreshRows();

    std::shared_ptr<AppRuntime> runtime_;
    Options options_;
    std::unique_ptr<CountdownPanelView> panel_;
    NextChangeTimer ticker_;
    ChangeSignal::Connection settingsChanged_;
    ChangeSignal::Connection snapshotChanged_;
};

} // namespace corvane::ui
