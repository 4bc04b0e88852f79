/*
 * Builds the dashboard's first page from the runtime's current values and keeps it up to date.
 * Observed changes and the page's own timer both only ask changes_ for a refresh, and refresh()
 * then reads everything afresh, compares the result with what is shown and hands it to the content
 * view. Each refresh ends by setting the timer again or stopping it. Clicks travel the other way,
 * through callbacks that look the item up again before they act on it.
 */
#include "app/ui/OverviewView.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/continuation/ContinuationViews.hpp"
#include "app/presentation/SecondsLeft.hpp"
#include "app/presentation/UnifiedActivity.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/DashboardObservation.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "domain/core/Clock.hpp"

#include <QResizeEvent>
#include <algorithm>

namespace corvane::ui {

namespace {

// The pending action with the id, looked up at the click; none once it was sent or cancelled.
bool isPending(const ContinuationCoordinator& continuation, const Uuid& id) {
    // Without a snapshot nothing counts as pending, so a click does nothing. The id alone is not
    // enough, as the snapshot can still list an action whose state is no longer unsent.
    const std::optional<WorkerSnapshot>& snapshot = continuation.snapshot().get();
    return snapshot && std::ranges::any_of(snapshot->actions, [&](const ContinuationAction& action) {
               return action.id == id && isUnsent(action.state);
           });
}

// The callbacks hold the runtime weakly, so that keeping a copy of the actions does not keep the
// runtime alive. Each one locks it for the length of a call and does nothing once it is gone.
OverviewActions overviewActions(const std::shared_ptr<AppRuntime>& runtime,
                                std::function<void(DashboardRoute)> navigate,
                                std::function<void(SetupSection)> setup) {
    const std::weak_ptr<AppRuntime> weak = runtime;
    return OverviewActions{
        .navigate = std::move(navigate),
        .setup = std::move(setup),
        .expedite =
            [weak](Uuid id) {
                const auto held = weak.lock();
                // The runtime may have no continuation coordinator, so this is tested before
                // isPending dereferences it.
                if (held && held->continuation() && isPending(*held->continuation(), id))
                    held->continuation()->expedite(id);
            },
        .cancelRetry =
            [weak](Uuid id) {
                const auto held = weak.lock();
                if (held && held->continuation() && isPending(*held->continuation(), id))
                    held->continuation()->cancel(id);
            },
        .cancelPrompt =
            [weak](const PromptID& id) {
                const auto held = weak.lock();
                if (!held)
                    return;
                // Read at the click, not when the card was drawn: a prompt that stopped counting
                // down in between is left alone.
                const std::vector<LivePrompt> counting = held->approvals()->countingPrompts();
                if (std::ranges::any_of(counting,
                                        [&](const LivePrompt& prompt) { return prompt.id() == id; }))
                    held->approvals()->cancel(id);
            },
    };
}

} // namespace

// Members are initialised in the order the class declares them: runtime_ has to come before
// actions_, which reads the member because the parameter has already been moved from. The timer's
// callback names changes_, which is declared later, but uses it only when the timer fires.
OverviewView::OverviewView(std::shared_ptr<AppRuntime> runtime, std::shared_ptr<const Clock> clock,
                           std::function<void(DashboardRoute)> navigate,
                           std::function<void(SetupSection)> setup, RefreshPace pace, QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , clock_(std::move(clock))
    , actions_(overviewActions(runtime_, std::move(navigate), std::move(setup)))
    , page_(QStringLiteral("Overview"),
            QStringLiteral("Your work, what it is waiting for, and what to do next."),
            std::make_unique<QWidget>())
    // Through the coalesced refresh: a page hidden behind another one is brought up to date when
    // it is shown.
    , timer_([this] { changes_.request(); })
    , changes_(
          *this, [this] { refresh(); }, std::move(pace)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&page_);
    sections_.setContentsMargins(0, 0, 0, 0);
    observations_ = observeDashboard(*runtime_, [this] { changes_.request(); });
    // Called directly rather than requested, so that content_ and view_ exist when the constructor
    // returns; content(), contentView() and resizeEvent dereference them unchecked.
    refresh();
}

OverviewView::~OverviewView() = default;

void OverviewView::setTicking(bool ticking) {
    if (ticking == ticking_)
        return;
    ticking_ = ticking;
    // Time may have passed while the clock stood still, so the page is refreshed, which also sets
    // the timer. Turning ticking off stops the timer alone; observed changes still refresh the
    // page.
    if (ticking)
        refresh();
    else
        timer_.stop();
}

std::optional<std::chrono::milliseconds> OverviewView::clockDelay() const {
    return timer_.delay();
}

void OverviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The clock slept while the page was hidden: the next turn brings the page up to date and
    // sets it again.
    if (ticking_)
        changes_.request();
}

void OverviewView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // ticking_ keeps its value, which is how showEvent knows to start the clock again.
    timer_.stop();
}

void OverviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The page fills the view, and scrolls within its height.
    view_->setShownHeight(height() - 2 * SettingsPage::padding);
}

void OverviewView::scheduleClock(const ClockReading& now, std::optional<Date> presentationChange) {
    if (!ticking_ || !isVisible()) {
        timer_.stop();
        return;
    }
    // Reads content_, so refresh() must have stored the new content before it gets here.
    timer_.wakeAt(earliest(content_->nextChange(now), presentationChange), now.date);
}

void OverviewView::refresh() {
    // The countdown timers are measured on the continuous reading, the rest on the wall date.
    const ClockReading now = ClockReading::of(*clock_);
    // The prompts, the inputs and the content below all belong to one pass with a single `now`, so
    // the texts, the timers and the next wake-up agree on the time.
    const std::vector<LivePrompt> counting = runtime_->approvals()->countingPrompts();
    const std::vector<LivePrompt> needsYou = runtime_->approvals()->needsYouPrompts();
    const std::vector<UnifiedActivity> activity = runtime_->unifiedActivity(OverviewContent::recentCount);
    // Lets both branches of the conditional below have the same type; without a continuation the
    // content is made from an empty snapshot.
    const std::optional<WorkerSnapshot> none;
    const auto& continuation = runtime_->continuation();
    const DashboardInputs inputs = runtime_->dashboardInputs(now.date);
    OverviewContent content = OverviewContent::make({
        .presentation = DashboardPresentation::make(inputs),
        .snapshot = continuation ? continuation->snapshot().get() : none,
        .counting = counting,
        .needsYou = needsYou,
        .activity = activity,
        .paused = runtime_->isPaused().get(),
        .settings = runtime_->settings().get(),
        .summary = inputs.summary,
        .now = now.date,
    });
    // Equal content leaves the layout untouched, and only the countdown timers move on.
    if (view_ && content_ == content) {
        view_->showTime(now);
    } else if (view_) {
        content_ = std::move(content);
        view_->setContent(*content_, now);
    } else {
        content_ = std::move(content);
        view_ = std::make_unique<OverviewContentView>(*content_, actions_, now);
        sections_.addWidget(view_.get());
        view_->show(); // at once, not at the next turn of the event loop
    }
    scheduleClock(now, DashboardPresentation::nextChange(inputs));
}

} // namespace corvane::ui
