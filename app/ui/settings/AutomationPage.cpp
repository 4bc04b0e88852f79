/*
 * Builds the page of automation switches and keeps its notes in step with the running application.
 * The bindings tie each switch to the saved settings, while change signals rerun two small methods
 * that read the current state afresh and rewrite the labels. The constructor also calls both
 * methods once, so the page has its text before anything changes. The buttons change nothing
 * themselves: they call the callbacks given by the page's creator.
 */
#include "app/ui/settings/AutomationPage.hpp"

#include "app/ApprovalCoordinator.hpp"
#include "app/ContinuationCoordinator.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/presentation/settings/AutomationPresentation.hpp"
#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <vector>

namespace corvane::ui {

// The runtime is copied into its member, not moved, because the save status and the bindings still
// need the parameter. Two switches bind straight to one settings field. Claude's binds to a pair
// of functions instead: its state is worked out from the settings, and a change goes through
// setClaudeCoverage. That second function captures a plain pointer, which does not itself keep the
// runtime alive.
AutomationPage::AutomationPage(std::shared_ptr<AppRuntime> runtime,
                               std::shared_ptr<ContinuationCoordinator> continuation,
                               boost::asio::any_io_executor main, Setup setup, Accounts accounts,
                               QWidget* parent)
    : QWidget(parent)
    , runtime_(runtime)
    , continuation_(std::move(continuation))
    , frame_("Automation", "Choose the routine work Corvane can help with.", std::make_unique<QWidget>())
    , saveStatus_(runtime, main)
    , codexBinding_(codex_, runtime, main, &AppSettings::codexContinuationEnabled)
    , cursorBinding_(cursor_, runtime, main, &AppSettings::cursorApprovalsEnabled)
    , claudeBinding_(
          claude_, runtime, main,
          [](const AppSettings& settings) { return AutomationPresentation::claudeCoverage(settings); },
          [runtime = runtime.get()](bool enabled) { return runtime->setClaudeCoverage(enabled); }) {
    setObjectName("automation-page");
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&frame_);
    showHeadline(resumeHeading_, "Resume after usage limits");
    showLine(resumeText_,
             "Keep the accepted request and continue when fresh usage, allowance and connection checks "
             "permit it.",
             SettingsTone::secondary);
    codex_.setObjectName("settings.codex");
    showHeadline(approveHeading_, "Approve routine prompts");
    showLine(approveText_,
             "Recognized prompts keep the existing Allowlist and cancelable countdown. Other prompts still "
             "need you.",
             SettingsTone::secondary);
    divider_.setFrameShape(QFrame::HLine);
    divider_.setFrameShadow(QFrame::Sunken);
    claude_.setObjectName("settings.claude");
    showCaption(claudeNote_, qText(AutomationPresentation::claudeNote()));
    cursor_.setText(qText(AutomationPresentation::cursorSwitchTitle()));
    // The note is optional. Without one the label stays hidden with no text, and although it is
    // still added below, the layout gives a hidden widget no room.
    const auto cursorDesktop = AutomationPresentation::cursorDesktopNote();
    cursorDesktopNote_.setVisible(cursorDesktop.has_value());
    if (cursorDesktop)
        showCaption(cursorDesktopNote_, qText(*cursorDesktop));
    showCaption(independenceNote_,
                "Approval assistance for accepted work remains independent of the new-work "
                "allowance ceiling. Pause stops all three.");

    contentLayout_.setContentsMargins(0, 0, 0, 0);
    contentLayout_.setSpacing(8);
    // The order of this list is the order on screen. A push button is aligned left and keeps its
    // natural width; for other widgets the cast gives null, and the empty alignment lets them fill
    // the row.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             &resumeHeading_, &resumeText_, &codex_, &codexNote_, &manageAllowance_, &approveHeading_,
             &approveText_, &cursor_, &cursorLine_, &cursorDesktopNote_, &reviewCursor_, &divider_, &claude_,
             &claudeNote_, &setUpClaude_, &independenceNote_, &saveStatus_})
        contentLayout_.addWidget(widget, 0,
                                 qobject_cast<QPushButton*>(widget) ? Qt::AlignLeft : Qt::Alignment());

    // The accounts callback has one user and is moved, while the setup callback is copied into two
    // handlers. They are called without a test, so both must be callable.
    QObject::connect(&manageAllowance_, &QPushButton::clicked, this,
                     [accounts = std::move(accounts)] { accounts(); });
    QObject::connect(&reviewCursor_, &QPushButton::clicked, this, [setup] { setup(SetupSection::cursor); });
    QObject::connect(&setUpClaude_, &QPushButton::clicked, this, [setup] { setup(SetupSection::claude); });
    snapshotChanged_ = continuation_->snapshot().changed().connect([this] { showSnapshotLines(); });
    showSnapshotLines();
    // These signals match the inputs that showClaudeSetupTitle reads; a new input there needs its
    // signal here, or the title goes stale. The coordinator may be absent: the title then follows
    // two signals instead of three. It is looked up once, so its hook state is followed only if it
    // exists when the page is built.
    std::vector<ChangeSignal*> hookSignals{&runtime_->approvals()->snapshot().changed(),
                                           &runtime_->settings().changed()};
    if (const auto& setupCoordinator = runtime_->setup())
        hookSignals.push_back(&setupCoordinator->hookState().changed());
    for (ChangeSignal* signal : hookSignals)
        hookObservations_.push_back(signal->connect([this] { showClaudeSetupTitle(); }));
    showClaudeSetupTitle();
}

// The snapshot may be empty and is passed on as it is, leaving the wording for that case to the
// presentation functions.
void AutomationPage::showSnapshotLines() {
    const std::optional<WorkerSnapshot>& snapshot = continuation_->snapshot().get();
    showCaption(codexNote_, qText(AutomationPresentation::allowanceNote(snapshot)));
    showCaption(cursorLine_, qText(AutomationPresentation::cursorApprovalLine(snapshot)));
}

void AutomationPage::showClaudeSetupTitle() {
    const auto& setupCoordinator = runtime_->setup();
    // The test of the coordinator comes first because the last argument dereferences it. Without a
    // coordinator the answer is false and hookAnswers is not called.
    const bool answers =
        setupCoordinator && ClaudeSetupPresentation::hookAnswers(runtime_->approvals()->snapshot().get(),
                                                                 runtime_->settings().get().hooksEnabled,
                                                                 setupCoordinator->hookState().get());
    setUpClaude_.setText(qText(AutomationPresentation::claudeSetupTitle(answers)));
}

} // namespace corvane::ui
