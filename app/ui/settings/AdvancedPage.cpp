#include "app/ui/settings/AdvancedPage.hpp"

#include "app/DashboardNavigation.hpp"
#include "app/presentation/settings/TimingEntry.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/kit/TabOrder.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "app/ui/settings/CursorSettingsView.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace corvane::ui {

AdvancedPageSlot::AdvancedPageSlot(bool hiddenWhileEmpty)
    : hiddenWhileEmpty_(hiddenWhileEmpty) {
    layout.setContentsMargins(0, 0, 0, 0);
    if (hiddenWhileEmpty_)
        hide();
}

void AdvancedPageSlot::fill(std::unique_ptr<QWidget> widget) {
    if (filled)
        layout.removeWidget(filled.get());
    filled = std::move(widget);
    if (filled)
        layout.addWidget(filled.get());
    if (hiddenWhileEmpty_)
        setVisible(filled != nullptr);
}

AdvancedTimingSection::AdvancedTimingSection(std::shared_ptr<AppRuntime> runtime,
                                             boost::asio::any_io_executor main, PlatformReach reach)
    : saveStatus(std::move(runtime), std::move(main)) {
    layout.setContentsMargins(16, 0, 0, 0);
    form.setContentsMargins(0, 0, 0, 0);
    retryMinutes.setObjectName("advanced.retryMinutes");
    pollSeconds.setObjectName("advanced.pollSeconds");
    form.addRow("Fallback retry delay (minutes)", &retryMinutes);
    form.addRow("Screen check interval (seconds)", &pollSeconds);
    // The interval paces only the reading of terminal screens; where none is read it is not
    // offered, and the field keeps the saved value for the check of both.
    form.setRowVisible(&pollSeconds, reach.terminalScreens);
    countdown.field().setPrefix("Approval countdown: ");
    countdown.field().setSuffix(" seconds");
    countdown.setObjectName("advanced.countdown");
    fieldError.setObjectName("advanced.fieldError");
    showCaption(fieldError, qText(TimingEntry::refusal(reach)), SettingsTone::orange);
    fieldError.hide();
    layout.addWidget(&fields);
    layout.addWidget(&countdown);
    layout.addWidget(&fieldError);
    layout.addWidget(&saveStatus);
    acts.follow(retryMinutes);
    acts.follow(pollSeconds);
    acts.follow(countdown);
}

AdvancedPage::AdvancedPage(std::shared_ptr<AppRuntime> runtime,
                           std::shared_ptr<ContinuationCoordinator> continuation,
                           DashboardNavigation& navigation, boost::asio::any_io_executor main,
                           std::function<void()> enableCursorAccessibility, PlatformReach reach,
                           QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , navigation_(navigation)
    , reach_(reach)
    , main_(std::move(main))
    , frame_(qText(title), qText(subtitle), std::make_unique<QWidget>())
    , cursorGroup_("Cursor desktop setup",
                   std::make_unique<CursorSettingsView>(runtime_, std::move(continuation), main_,
                                                        std::move(enableCursorAccessibility), reach_))
    , claudeGroup_("Claude Code setup", std::make_unique<ClaudeSetupView>(runtime_, main_))
    , timingGroup_("Polling & approval timing",
                   std::make_unique<AdvancedTimingSection>(runtime_, main_, reach_))
    , timing_(static_cast<AdvancedTimingSection&>(timingGroup_.content()))
    , diagnosticsGroup_("Manual messages & diagnostics", std::make_unique<AdvancedPageSlot>(false))
    , diagnostics_(static_cast<AdvancedPageSlot&>(diagnosticsGroup_.content()))
    , countdownBinding_(timing_.countdown, runtime_, main_, &AppSettings::countdownSeconds) {
    setObjectName("advanced-page");
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&frame_);
    contentLayout_.setContentsMargins(0, 0, 0, 0);
    contentLayout_.setSpacing(SettingsPage::sectionSpacing);
    for (QWidget* element :
         std::initializer_list<QWidget*>{&cursorGroup_, &claudeGroup_, &connectionDetails_,
                                         &connectionChecks_, &timingGroup_, &diagnosticsGroup_})
        contentLayout_.addWidget(element);
    timingGroup_.setExpanded(false);
    diagnosticsGroup_.setExpanded(false);

    cursorGroup_.onToggled([this](bool expanded) {
        navigation_.setSetupSection(expanded ? std::optional(SetupSection::cursor) : std::nullopt);
    });
    claudeGroup_.onToggled([this](bool expanded) {
        navigation_.setSetupSection(expanded ? std::optional(SetupSection::claude) : std::nullopt);
    });
    observations_.push_back(navigation_.setupSection().changed().connect([this] {
        followSetupSection();
        // A section asked for from elsewhere is scrolled to; one whose header was pressed here
        // stays where it was pressed (its group keeps it there).
        if (!togglingByPress())
            scrollTo(navigation_.setupSection().get());
    }));
    observations_.push_back(navigation_.route().changed().connect([this] {
        if (navigation_.route().get() == DashboardRoute::advanced)
            scrollTo(navigation_.setupSection().get());
    }));
    followSetupSection();

    QObject::connect(&timing_.retryMinutes, &QLineEdit::returnPressed, this, [this] { commitTiming(); });
    QObject::connect(&timing_.pollSeconds, &QLineEdit::returnPressed, this, [this] { commitTiming(); });
    // Leaving either timing field, for the other one or elsewhere, commits both.
    focusChanges_ = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget*) {
        if (old == &timing_.retryMinutes || old == &timing_.pollSeconds)
            commitTiming();
    });
    loadTiming();
}

AdvancedPage::~AdvancedPage() {
    QObject::disconnect(focusChanges_);
}

CursorSettingsView& AdvancedPage::cursorSetup() const {
    return static_cast<CursorSettingsView&>(cursorGroup_.content());
}

ClaudeSetupView& AdvancedPage::claudeSetup() const {
    return static_cast<ClaudeSetupView&>(claudeGroup_.content());
}

void AdvancedPage::setConnectionDetails(std::unique_ptr<QWidget> group) {
    connectionDetails_.fill(std::move(group));
}

void AdvancedPage::setConnectionChecks(std::unique_ptr<QWidget> group) {
    connectionChecks_.fill(std::move(group));
}

void AdvancedPage::setDiagnostics(std::unique_ptr<QWidget> content) {
    diagnostics_.fill(std::move(content));
}

QWidget* AdvancedPage::sectionElement(SetupSection section) {
    switch (section) {
    case SetupSection::cursor:
        return &cursorGroup_;
    case SetupSection::claude:
        return &claudeGroup_;
    case SetupSection::connections:
        return connectionDetails_.filled ? &connectionDetails_ : nullptr;
    case SetupSection::qualification:
        return connectionChecks_.filled ? &connectionChecks_ : nullptr;
    case SetupSection::projects:
    case SetupSection::scheduling:
        break;
    }
    return nullptr;
}

void AdvancedPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadTiming();
}

void AdvancedPage::loadTiming() {
    const AppSettings& settings = runtime_->settings().get();
    timing_.retryMinutes.setText(
        QString::fromStdString(TimingEntry::retryText(settings.codexContinuationRetryMinutes)));
    timing_.pollSeconds.setText(QString::fromStdString(TimingEntry::pollText(settings.pollSeconds)));
}

void AdvancedPage::commitTiming() {
    const auto entry = TimingEntry::parse(timing_.retryMinutes.text().toStdString(),
                                          timing_.pollSeconds.text().toStdString());
    timing_.fieldError.setVisible(!entry);
    if (!entry) {
        timing_.acts.refused();
        return;
    }
    boost::asio::co_spawn(main_, runtime_->updateTiming(entry->retryMinutes, entry->pollSeconds),
                          boost::asio::detached);
}

void AdvancedPage::followSetupSection() {
    const auto section = navigation_.setupSection().get();
    // A link to Claude Code's setup ("Set up Claude Code") leads to its hook, in "Local terminal
    // coverage": it opens that group too. The group's own header, pressed here, has already
    // opened the group, and opens nothing inside it.
    const bool linkedToClaude = section == SetupSection::claude && !claudeGroup_.isExpanded();
    cursorGroup_.setExpanded(section == SetupSection::cursor);
    claudeGroup_.setExpanded(section == SetupSection::claude);
    if (linkedToClaude)
        claudeSetup().hooksGroup().setExpanded(true);
}

bool AdvancedPage::togglingByPress() const {
    // The groups declare no meta-object of their own: each widget is asked what it is.
    return std::ranges::any_of(frame_.widget()->findChildren<QWidget*>(), [](const QWidget* widget) {
        const auto* group = dynamic_cast<const CollapsibleGroup*>(widget);
        return group != nullptr && group->isTogglingByPress();
    });
}

void AdvancedPage::scrollTo(std::optional<SetupSection> section) {
    if (!section || !sectionElement(*section))
        return;
    // Once the groups that the section opened and closed have been shown and hidden, with the
    // page's layouts and its scroll range settled, so that the element's place is final.
    QTimer::singleShot(0, this, [this, shown = *section] {
        QWidget* element = sectionElement(shown);
        if (!element)
            return;
        settleLayouts(*frame_.widget());
        // The scroll area takes the page's settled size now, not at its own later request.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(&frame_, &request);
        frame_.verticalScrollBar()->setValue(element->mapTo(frame_.widget(), QPoint(0, 0)).y());
        // Where the keyboard is on this page (it followed a Review here), it goes to the section.
        const QWidget* focused = QApplication::focusWidget();
        if (focused != nullptr && isAncestorOf(focused)) {
            if (QWidget* stop = firstTabStop(*element))
                stop->setFocus(Qt::TabFocusReason);
        }
    });
}

} // namespace corvane::ui
