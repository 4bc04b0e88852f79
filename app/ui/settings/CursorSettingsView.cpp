/*
 * Draws the Cursor setup page and passes its buttons on to a CursorSetupModel. Changes in the
 * coordinator's snapshot, the pause, the settings or the model's busy state and result all lead to
 * refresh(), which derives the whole page again through CursorSetupPresentation. Two further model
 * values open and close dialogs: showingPreview drives the hook preview sheet and reviewedCommand
 * the confirmation. The dialogs report back to the model.
 */
#include "app/ui/settings/CursorSettingsView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/presentation/settings/CursorSetupPresentation.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/settings/CursorSetupModel.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/SettingsText.hpp"

namespace corvane::ui {
namespace {

using CursorRows = CursorSetupPresentation;

// Fills one capability's labels. A missing reason only hides its label; the text is set when there
// is one.
void showCapability(CursorCapabilityView& view, const CursorRows::CapabilityRow& row) {
    showCaption(view.guidance, QString::fromStdString(row.guidance.text), row.guidance.tone);
    view.reason.setVisible(row.reason.has_value());
    if (row.reason) {
        showCaption(view.reason, QString::fromStdString(*row.reason), SettingsTone::tertiary);
        // Read after showCaption, so that the step is taken from the caption's size: 11 points
        // would become 10. This relies on showCaption setting the font afresh, as each refresh
        // comes through here and would otherwise take off another point.
        QFont smallest = view.reason.font();
        smallest.setPointSizeF(smallest.pointSizeF() - 1);
        view.reason.setFont(smallest);
    }
}

} // namespace

CursorCapabilityView::CursorCapabilityView(const QString& shownTitle) {
    layout.setContentsMargins(0, 2, 0, 2);
    layout.setSpacing(2);
    title.setTextFormat(Qt::PlainText);
    title.setText(shownTitle);
    QFont medium = title.font();
    medium.setWeight(QFont::Medium);
    title.setFont(medium);
    // The raw reason can be selected by mouse and keyboard, so that the user can copy it.
    reason.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    for (QLabel* label : {&title, &guidance, &reason})
        layout.addWidget(label);
}

// The model is created from the members runtime_ and coordinator_, not from the parameters, which
// have been moved from by then. This needs both members to stay declared before model_.
CursorSettingsView::CursorSettingsView(std::shared_ptr<AppRuntime> runtime,
                                       std::shared_ptr<ContinuationCoordinator> coordinator,
                                       boost::asio::any_io_executor main,
                                       std::function<void()> enableAccessibility, PlatformReach reach,
                                       QWidget* parent)
    : QWidget(parent)
    , runtime_(std::move(runtime))
    , coordinator_(std::move(coordinator))
    , model_(CursorSetupModel::create(runtime_, coordinator_, std::move(main)))
    , reach_(reach) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(8);
    // Styled with an empty text for now; the refresh() at the end of the constructor fills it.
    showLine(readiness_, QString());
    showCaption(guide_, qText(CursorRows::guide(reach_)));
    showCaption(optionalNote_,
                "Optional. Corvane answers recognized Cursor prompts on its own. While a Run prompt "
                "is showing, this checks the card and native hook without pressing Run.");
    showCaption(
        editHookNote_,
        "Install the hooks again so Corvane can also answer Cursor's prompts for routine edits outside "
        "the workspace.",
        SettingsTone::orange);
    showCaption(
        outsideNote_,
        "Cursor Cloud, questions, trust requests and managed-policy denials are outside automatic approval.");
    progress_.setRange(0, 0); // a running indicator without a known end
    progress_.setMaximumWidth(80);
    progress_.setTextVisible(false);
    // The view's last line: before a first outcome it leaves no gap under the view.
    result_.keepRoomOnceShown();
    // The order of this list is the order on the page, from top to bottom.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             &readiness_, &guide_, &issue_, &nativeHooks_, &desktopApprovals_, &refresh_, &useAccount_,
             &accessibility_, &reviewPrompt_, &optionalNote_, &editHookNote_, &previewInstall_, &remove_,
             &outsideNote_, &progress_, &result_})
        layout_.addWidget(widget);
    // The stretch takes the spare height, so the lines stay together at the top.
    layout_.addStretch(1);
    // Without the desktop window, what reads or presses it is not offered; the desktop approvals'
    // sentence says why.
    for (QWidget* desktopOnly :
         std::initializer_list<QWidget*>{&accessibility_, &reviewPrompt_, &optionalNote_})
        desktopOnly->setVisible(reach_.desktopControls);

    // The button callbacks hold the model by reference; model_ keeps it alive for as long as the
    // view exists.
    CursorSetupModel& model = *model_;
    QObject::connect(&refresh_.button(), &QPushButton::clicked, this, [&model] { model.refresh(); });
    QObject::connect(&useAccount_.button(), &QPushButton::clicked, this,
                     [&model] { model.useCurrentAccount(); });
    QObject::connect(&accessibility_, &QPushButton::clicked, this,
                     [enable = std::move(enableAccessibility)] { enable(); });
    QObject::connect(&reviewPrompt_.button(), &QPushButton::clicked, this,
                     [&model] { model.reviewWaitingPrompt(); });
    // Installing and removing take the same path through the preview, with true for an install and
    // false for a removal. The change is applied only from the sheet.
    QObject::connect(&previewInstall_.button(), &QPushButton::clicked, this,
                     [&model] { model.showPreview(true); });
    QObject::connect(&remove_.button(), &QPushButton::clicked, this, [&model] { model.showPreview(false); });

    // Any of these five can change a label or a button's state, so each redraws the page as a
    // whole instead of a part of it.
    for (ChangeSignal* signal :
         {&coordinator_->snapshot().changed(), &runtime_->isPaused().changed(),
          &runtime_->settings().changed(), &model.busy().changed(), &model.result().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    observations_.push_back(model.showingPreview().changed().connect([this] { showPreviewSheet(); }));
    // The preview can change while the sheet is open, so the new text is passed on. Without a
    // sheet there is nothing to do, as showPreviewSheet() reads the current text when it opens
    // one; a missing preview is shown as empty.
    observations_.push_back(model.preview().changed().connect([this] {
        if (previewSheet_)
            previewSheet_->setPreview(
                QString::fromStdString(model_->preview().get().value_or(std::string())));
    }));
    observations_.push_back(model.reviewedCommand().changed().connect([this] { showConfirmation(); }));
    refresh();
}

CursorSettingsView::~CursorSettingsView() = default;

void CursorSettingsView::refresh() {
    // The snapshot may be unset, and its cursor part too, so both are tested before the issue is
    // read. With either missing, the issue line is hidden.
    const auto& snapshot = coordinator_->snapshot().get();
    showLine(readiness_, qText(CursorRows::readinessLine(snapshot)));
    const auto issue = snapshot && snapshot->cursor ? snapshot->cursor->issue : std::nullopt;
    issue_.setVisible(issue.has_value());
    if (issue)
        showCaption(issue_, QString::fromStdString(*issue), SettingsTone::orange);
    const bool busy = model_->busy().get();
    // The state is gathered once, so that the buttons and the reasons below are worked out from
    // the same values.
    const CursorRows::PageState page{.busy = busy,
                                     .paused = runtime_->isPaused().get(),
                                     .approvalsEnabled = runtime_->settings().get().cursorApprovalsEnabled,
                                     .hooksInstalled = runtime_->cursorHooksInstalled()};
    showCapability(nativeHooks_, CursorRows::nativeHooks(snapshot, page.hooksInstalled));
    showCapability(desktopApprovals_, CursorRows::desktopApprovals(snapshot, reach_));
    // Each button gets its enabled flag and its reason from these two results, matched by name. A
    // new button needs an entry in both.
    const auto buttons = CursorRows::buttons(snapshot, page);
    const auto reasons = CursorRows::disabledReasons(snapshot, page);
    refresh_.enableOrSayWhy(buttons.refresh, reasons.refresh);
    useAccount_.enableOrSayWhy(buttons.useCurrentAccount, reasons.useCurrentAccount);
    // Without desktop controls this button stays disabled whatever the presentation answers; the
    // constructor has hidden its row as well.
    reviewPrompt_.enableOrSayWhy(buttons.reviewWaitingPrompt && reach_.desktopControls,
                                 reasons.reviewWaitingPrompt);
    previewInstall_.enableOrSayWhy(buttons.previewInstall, reasons.previewInstall);
    remove_.enableOrSayWhy(buttons.remove, reasons.remove);
    // Asked from the runtime at each refresh, so the note goes away at the first redraw after the
    // hook is no longer missing.
    editHookNote_.setVisible(runtime_->cursorEditHookMissing());
    progress_.setVisible(busy);
    const auto& result = model_->result().get();
    // The label is hidden while there is no result, and its text is set only when there is one.
    result_.setVisible(result.has_value());
    if (result)
        showCaption(result_, QString::fromStdString(*result));
}

// Runs when showingPreview changes. The old sheet is dismissed first in either case, so a change
// to false closes it and a change to true starts with a new one, built for the present choice of
// install or removal.
void CursorSettingsView::showPreviewSheet() {
    dismissSheet(previewSheet_);
    if (!model_->showingPreview().get())
        return;
    CursorSetupModel& model = *model_;
    // Only the model is told of the answer; the sheet is taken down here when showingPreview
    // changes next.
    previewSheet_ = std::make_unique<CursorHookPreviewSheet>(
        model.installingHooks().get(), runtime_->cursorHookInstaller().settingsURL(),
        [&model] { model.applyPreview(); }, [&model] { model.cancelPreview(); }, this);
    // Filled at once because a preview set before the sheet existed sends no further signal; later
    // texts arrive through the observer in the constructor.
    previewSheet_->setPreview(QString::fromStdString(model.preview().get().value_or(std::string())));
    previewSheet_->setWindowModality(Qt::WindowModal);
    previewSheet_->show();
}

void CursorSettingsView::showConfirmation() {
    // As with the preview, the old dialog goes first, and a new one opens only while a command is
    // under review.
    dismissSheet(confirmation_);
    if (!model_->reviewedCommand().get())
        return;
    // Verifying arms the automatic answer of a real waiting prompt: nothing takes it back.
    confirmation_ = openConfirmation(
        *this,
        {.title = "Verify this waiting Cursor prompt?",
         .message =
             "Verify one actual waiting Run card against its native hook, current account, workspace and "
             "Cursor version. This does not press Run. Once verified, approval assistance uses its normal "
             "cancellable countdown. Native permission restrictions stay in force.",
         .action = "Verify waiting prompt"},
        [model = model_.get()](bool verify) {
            // The callback holds a plain pointer to the model. model_ is declared before
            // confirmation_, so the model is still held while the dialog is destroyed.
            if (verify)
                model->verifyReviewed();
            else
                model->dismissReview();
        });
    // Set after opening, since the dialog and its button come ready-made from openConfirmation.
    confirmation_->setObjectName("cursorVerifyPrompt");
    confirmation_->actionButton().setObjectName("cursorVerifyPrompt.verify");
}

} // namespace corvane::ui
