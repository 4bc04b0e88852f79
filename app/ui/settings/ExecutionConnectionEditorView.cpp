/*
 * Builds the rows of the editor and keeps them in step with an ExecutionConnectionEditor, which
 * holds the state. A click, a keystroke or a committed number calls the editor, and no handler
 * here writes the new value into a widget itself. The answer comes back through change signals,
 * which run refresh(), showWorkspaces() or showReview() to copy the state into the widgets. The
 * handlers listen to signals Qt sends for user input, or to number boxes that are silenced while a
 * value is shown, so showing a state does not save it again.
 */
#include "app/ui/settings/ExecutionConnectionEditorView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/ExecutionConnectionEditor.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/SettingsText.hpp"
#include "domain/routing/ConnectionSetting.hpp"
#include "domain/text/PathComponent.hpp"

#include <QSignalBlocker>
#include <algorithm>
#include <initializer_list>

namespace corvane::ui {
namespace {

// A caption of the editor: small, wrapped, agent-supplied text kept as plain text.
void setEditorCaption(QLabel& label, bool secondary, bool selectable) {
    // By default Qt guesses the format and would render text that looks like markup.
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(DesignFonts::caption2(label.font()));
    if (secondary)
        showAsSecondaryText(label);
    if (selectable)
        label.setTextInteractionFlags(Qt::TextSelectableByMouse);
}

} // namespace

NativeChecksSection::NativeChecksSection() {
    // The left margin of 16 indents the checks below the title of their group.
    layout.setContentsMargins(16, 0, 0, 0);
    note.setText(qText(ExecutionConnectionEditor::nativeChecksNote));
    setEditorCaption(note, true, false);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&workspaceTitle, &workspace, &note, &reviewCheck, &reviewEmptyChat})
        layout.addWidget(widget);
}

// The order of the members matters here: checks_ refers to the section that nativeChecks_ has just
// taken over, so it must be declared after it. The cast holds because that content is the
// NativeChecksSection made one line earlier. acts_ keeps a bare pointer to the editor, which the
// view's own shared pointer keeps alive.
ExecutionConnectionEditorView::ExecutionConnectionEditorView(
    std::shared_ptr<ExecutionConnectionEditor> editor, QWidget* parent)
    : QWidget(parent)
    , editor_(std::move(editor))
    , nativeChecks_("Native CLI checks", std::make_unique<NativeChecksSection>())
    , checks_(static_cast<NativeChecksSection&>(nativeChecks_.content()))
    , acts_([editor = editor_.get()] { editor->withdrawConfirmation(); }) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(10);

    heading_.setText(
        qText(ExecutionConnectionEditor::heading(editor_->surface(), editor_->account().get().product)));
    heading_.setFont(DesignFonts::headline(heading_.font()));
    label_.setPlaceholderText("Connection label");
    label_.setAccessibleName("Connection label");
    priority_.field().setPrefix("Priority: ");
    concurrency_.field().setPrefix("Concurrent tasks: ");

    usageLayout_.setContentsMargins(0, 0, 0, 0);
    usageNote_.setText(qText(ExecutionConnectionEditor::usageNavigationNote));
    setEditorCaption(usageNote_, true, false);
    // This note lies in the usage row, so refresh() shows and hides it together with the usage
    // switch.
    cursorCLINote_.setText(qText(ExecutionConnectionEditor::cursorCLINote));
    setEditorCaption(cursorCLINote_, false, false);
    for (QWidget* widget : std::initializer_list<QWidget*>{&usageNavigation_, &usageNote_, &cursorCLINote_})
        usageLayout_.addWidget(widget);
    commandLineLayout_.setContentsMargins(0, 0, 0, 0);
    commandLineLayout_.addWidget(&commandLine_);
    commandLineLayout_.addWidget(&nativeChecks_);
    nativeChecks_.setExpanded(false);

    // A value below its title wraps in the editor's whole width: a path or an id beside a column
    // of titles would need more than a small window gives.
    detailsLayout_.setContentsMargins(0, 0, 0, 0);
    detailsLayout_.setSpacing(1);
    for (std::size_t row = 0; row < details_.size(); ++row) {
        detailTitles_[row].setText(qText(ExecutionConnectionEditor::detailTitles[row]));
        setEditorCaption(detailTitles_[row], true, false);
        // Rows 0, 2, 3 and 4 can be selected with the mouse; rows 1, 5 and 6 cannot.
        setEditorCaption(details_[row], false, row != 1 && row != 5 && row != 6);
        detailTitles_[row].setBuddy(&details_[row]);
        details_[row].setAccessibleName(detailTitles_[row].text());
        // The extra gap goes above each title but the first, so a value sits closer to its own
        // title than to the next one.
        if (row > 0)
            detailsLayout_.addSpacing(6);
        detailsLayout_.addWidget(&detailTitles_[row]);
        detailsLayout_.addWidget(&details_[row]);
    }
    setEditorCaption(result_, true, false);
    // The editor's last line: before a first outcome it leaves no gap under the editor.
    result_.keepRoomOnceShown();

    for (QWidget* widget :
         std::initializer_list<QWidget*>{&heading_, &enabled_, &label_, &priority_, &concurrency_, &usageRow_,
                                         &commandLineRow_, &detailsTable_, &result_})
        layout_.addWidget(widget);
    // The rows keep to the top, each as tall as its text needs at the editor's width: a layout
    // aligned as a whole would give them the heights of their one-line widths and cut them.
    layout_.addStretch(1);

    // Each control acts through the editor; the value it shows comes back with the snapshot.
    ExecutionConnectionEditor& model = *editor_;
    // clicked comes from the user's act, not from setChecked(), so refresh() can set a switch
    // without saving it. The handlers hold the editor by reference: editor_ is the first member,
    // so it is released after the controls that call them.
    connect(&enabled_, &QCheckBox::clicked, this,
            [&model](bool on) { model.save(connectionSetting::Enabled{on}); });
    connect(&usageNavigation_, &QCheckBox::clicked, this,
            [&model](bool on) { model.save(connectionSetting::UsageNavigation{on}); });
    connect(&commandLine_, &QCheckBox::clicked, this, [&model](bool on) { model.setCommandLine(on); });
    // Typing in the label or a number box begins a new act: the "Saved" of the act before goes. A
    // toggle's or a step's save says its own outcome on the line.
    for (NumberBox* box : {&priority_, &concurrency_})
        acts_.follow(*box);
    acts_.follow(label_);
    // A number arrives here on Return, on leaving the box or on a step, not at each digit, because
    // NumberBox turns keyboard tracking off. Committing the value already held sends nothing,
    // since valueChanged needs a change.
    priority_.onCommit([&model](int value) { model.save(connectionSetting::Priority{value}); });
    concurrency_.onCommit([&model](int value) { model.save(connectionSetting::Concurrency{value}); });
    // textEdited leaves out setText(), so the name that refresh() writes is not sent back to the
    // editor.
    connect(&label_, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.name().set(text.toStdString()); });
    connect(&label_, &QLineEdit::returnPressed, this, [&model] { model.submitName(); });
    label_.onFocusChanged([&model](bool focused) { model.setEditingName(focused); });
    // activated is sent for the user's choice, not for setCurrentIndex(). The item's data is the
    // full folder path, while its text is just the last part; the first item carries an empty path
    // and so clears the choice.
    connect(&checks_.workspace, &QComboBox::activated, this, [this, &model](int index) {
        model.workspace().set(checks_.workspace.itemData(index).toString().toStdString());
    });
    connect(&checks_.reviewCheck, &QPushButton::clicked, this, [&model] { model.reviewCLICheck(); });
    connect(&checks_.reviewEmptyChat, &QPushButton::clicked, this, [&model] { model.reviewEmptyChat(); });

    // Any of these five changes redraws all the values; refresh() does not need to know which one
    // it was.
    for (ChangeSignal* signal : {&model.account().changed(), &model.name().changed(), &model.busy().changed(),
                                 &model.result().changed(), &model.workspace().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    // The list of folders depends on the chats, so it is rebuilt with the snapshot and not at each
    // refresh().
    observations_.push_back(model.controller()->snapshot().changed().connect([this] { showWorkspaces(); }));
    // The message of an open confirmation depends on the workspace, so it is written anew when
    // that changes. Without an open confirmation there is nothing to update.
    observations_.push_back(model.workspace().changed().connect([this] {
        if (review_)
            review_->setMessage(QString::fromStdString(editor_->reviewMessage()));
    }));
    observations_.push_back(model.nativeReview().changed().connect([this] { showReview(); }));
    // The present state is shown once here, without waiting for a first change.
    showWorkspaces();
    refresh();
}

void ExecutionConnectionEditorView::refresh() {
    const ExecutionConnectionEditor& model = *editor_;
    const AccountContext& account = model.account().get();
    const bool idle = !model.busy();
    // showValue() leaves a number alone while the user is typing in its box, and clamps what it
    // shows to the range of the box: a stored limit of 12 tasks appears as 8, without being saved
    // as 8.
    priority_.showValue(account.priority);
    concurrency_.showValue(account.maximumConcurrentTasks);
    enabled_.setChecked(account.enabled);
    // An account that has no value for this permission is shown as not allowing it.
    usageNavigation_.setChecked(account.allowUsageNavigation.value_or(false));
    commandLine_.setChecked(model.hasCommandLine());
    usageRow_.setVisible(ExecutionConnectionEditor::showsUsageNavigation(account.product));
    commandLineRow_.setVisible(ExecutionConnectionEditor::showsCommandLine(account.product));

    const QString name = QString::fromStdString(model.name().get());
    // Each keystroke changes the name and so comes back here. Setting the same text again would
    // move the cursor to the end, which would disturb typing in the middle of the label.
    if (label_.text() != name)
        label_.setText(name);
    // While a change is saved the controls are disabled, also the one with the keyboard (the box
    // that Tab went to from the box it saves): the editor holds the keyboard and gives it back.
    for (QWidget* control : std::initializer_list<QWidget*>{&enabled_, &label_, &priority_, &concurrency_,
                                                            &usageNavigation_, &commandLine_})
        keyboard_.setEnabled(*control, idle);
    // The review buttons follow the editor's own conditions instead of the plain idle state.
    keyboard_.setEnabled(checks_.reviewCheck, model.canReviewCLICheck());
    keyboard_.setEnabled(checks_.reviewEmptyChat, model.canReviewEmptyChat());

    // Titles, values and labels are matched by position alone, so the seven rows must keep the
    // same order in all three.
    const auto details = ExecutionConnectionEditor::details(account);
    for (std::size_t row = 0; row < details_.size(); ++row)
        details_[row].setFullText(QString::fromStdString(details[row]));
    const auto& result = model.result().get();
    // Without a result the line is hidden and emptied, so an old outcome cannot reappear with the
    // next one.
    result_.setVisible(result.has_value());
    result_.setText(result ? QString::fromStdString(*result) : QString());

    // findData() gives -1 for a folder that is not in the list; max turns that into 0, the "Choose
    // a workspace" item.
    const int chosen = checks_.workspace.findData(QString::fromStdString(model.workspace().get()));
    checks_.workspace.setCurrentIndex(std::max(chosen, 0));
}

// Rebuilds the list from the folders of the current chats, then selects the editor's workspace
// again, since clearing the box loses the selection.
void ExecutionConnectionEditorView::showWorkspaces() {
    const std::vector<CodexThreadState> chats = editor_->controller()->chats();
    // Clearing and filling move the current index several times; the box stays silent until the
    // selection is settled.
    const QSignalBlocker quiet(checks_.workspace);
    checks_.workspace.clear();
    checks_.workspace.addItem("Choose a workspace", QString());
    // Two folders such as /work/a/api and /work/b/api both read "api"; the full path kept as data
    // tells them apart.
    for (const std::string& folder : ExecutionConnectionEditor::workspaceChoices(chats))
        checks_.workspace.addItem(QString::fromStdString(text::lastPathComponent(folder)),
                                  QString::fromStdString(folder));
    const int chosen = checks_.workspace.findData(QString::fromStdString(editor_->workspace().get()));
    checks_.workspace.setCurrentIndex(std::max(chosen, 0));
}

// Brings the sheet in line with the editor: a review opens the confirmation, and an empty review
// dismisses it. It can run repeatedly with the same state.
void ExecutionConnectionEditorView::showReview() {
    if (!editor_->nativeReview().get()) {
        dismissSheet(review_);
        return;
    }
    // A sheet that is already open stays, so a further change does not stack a second one on it.
    if (review_)
        return;
    ExecutionConnectionEditor& model = *editor_;
    review_ = openConfirmation(*this,
                               {.title = qText(ExecutionConnectionEditor::reviewTitle),
                                .message = QString::fromStdString(model.reviewMessage()),
                                .action = "Run reviewed check"},
                               [&model](bool approved) {
                                   // Both answers go to the editor, which owns the review; a
                                   // refusal has to reach it too, or the review would stay pending
                                   // there.
                                   if (approved)
                                       model.runReviewedCheck();
                                   else
                                       model.dismissReview();
                               });
}

} // namespace corvane::ui
