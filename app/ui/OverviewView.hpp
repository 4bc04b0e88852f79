#pragma once

#include "app/presentation/OverviewContent.hpp"
#include "app/ui/CoalescedRefresh.hpp"
#include "app/ui/NextChangeTimer.hpp"
#include "app/ui/OverviewActions.hpp"
#include "app/ui/settings/SettingsPage.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/core/ClockReading.hpp"
#include "domain/core/Uuid.hpp"
#include "kit/ChangeSignal.hpp"

#include <QVBoxLayout>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QResizeEvent;

namespace corvane {
class AppRuntime;
class Clock;
} // namespace corvane

namespace corvane::ui {

class OverviewContentView;

// The dashboard's first page: what waits for the user, the prompts counting down with Cancel,
// the activity link, the three product status lines, the Codex allowance, the next resumes and
// the newest activity. It rebuilds its input (OverviewContent) once per turn of the event loop in
// which a value it reads changed, however many changes arrived, at the pace it is given (while
// hidden, once it is shown again), and, while ticking, when something it shows reads otherwise by
// time alone (a countdown's next second, a scan growing out of date): with nothing of the kind
// shown, its clock sleeps. Its layout follows the input in place, and the countdown timers follow
// the clock. Main thread only; the runtime outlives the page.
class OverviewView final : public QWidget {
public:
    OverviewView(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<const Clock> clock,
                 std::function<void(DashboardRoute)> navigate, std::function<void(SetupSection)> setup,
                 RefreshPace pace = {}, QWidget* parent = nullptr);
    ~OverviewView() override;

    // Lets the clock run, while the window is shown.
    void setTicking(bool ticking);
    bool ticking() const { return ticking_; }
    // How long the clock waits for the next change by time alone; none while it sleeps.
    std::optional<std::chrono::milliseconds> clockDelay() const;
    // Builds the input for the clock's time and shows it.
    void refresh();

    const OverviewContent& content() const { return *content_; }
    OverviewContentView& contentView() { return *view_; }
    const OverviewActions& actions() const { return actions_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Sets the clock for the first moment after `now` at which something shown changes by time.
    void scheduleClock(const ClockReading& now, std::optional<Date> presentationChange);

    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<const Clock> clock_;
    OverviewActions actions_;
    std::optional<OverviewContent> content_;
    QVBoxLayout layout_{this};
    SettingsPage page_;
    QVBoxLayout sections_{&page_.content()};
    std::unique_ptr<OverviewContentView> view_;
    NextChangeTimer timer_;
    bool ticking_ = false;
    CoalescedRefresh changes_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
