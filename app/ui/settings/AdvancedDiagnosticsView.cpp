/*
 * Binds the manual message and diagnostics sections to one AdvancedDiagnosticActions model. Typing
 * and button presses go to the model or its coordinator, and their change signals come back
 * through refresh, which redraws both sections from the current state. Two more signals, for the
 * reviewed command and the reviewed restart, open and close the confirmation dialogs, whose
 * answers go back to the model. The fields report through textEdited, which setText does not emit,
 * so a redraw never feeds its own text back into the model.
 */
#include "app/ui/settings/AdvancedDiagnosticsView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <QLocale>
#include <initializer_list>

namespace corvane::ui {
namespace {

// The plain text format shows characters such as "<" literally, which matters for labels filled at
// run time, such as the feedback. The font is derived from the label's own.
void setPanelCaption(QLabel& label, bool secondary) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(DesignFonts::caption2(label.font()));
    if (secondary)
        showAsSecondaryText(label);
}

} // namespace

// `choose` is handed on to the chat picker; the view passes a function that stores the chosen chat
// in the model.
ManualMessageSection::ManualMessageSection(std::function<void(const std::string&)> choose)
    : chat(std::move(choose)) {
    layout.setContentsMargins(0, 0, 0, 0);
    title.setFont(DesignFonts::headline(title.font()));
    // A placeholder vanishes once text is entered, so the accessible name repeats it for assistive
    // tools.
    message.setPlaceholderText("Message");
    message.setAccessibleName("Message");
    minutes.setPlaceholderText("Send in (minutes)");
    minutes.setAccessibleName("Send in (minutes)");
    messageTitle.setBuddy(&message);
    minutesTitle.setBuddy(&minutes);
    setPanelCaption(feedback, false);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&title, &chat, &refresh, &messageTitle, &message, &reviewSend,
                                         &minutesTitle, &minutes, &schedule, &feedback})
        layout.addWidget(widget);
}

// Sets the fixed texts once. What depends on the snapshot, such as the connection, the last scan
// and the reason why no restart is available, gets only its look here and its text in refresh.
DiagnosticsSection::DiagnosticsSection() {
    layout.setContentsMargins(0, 0, 0, 0);
    title.setFont(DesignFonts::headline(title.font()));
    connection.wrapValue();
    connection.value().show();
    compatibility.setText(qText(AdvancedDiagnosticActions::compatibilityNote));
    setPanelCaption(compatibility, true);
    setPanelCaption(restartUnavailable, true);
    lastScan.wrapValue();
    lastScan.value().show();
    executable.setPlaceholderText(qText(AdvancedDiagnosticActions::overridePlaceholder));
    executable.setAccessibleName(qText(AdvancedDiagnosticActions::overridePlaceholder));
    overrideNote.setText(qText(AdvancedDiagnosticActions::overrideNote));
    setPanelCaption(overrideNote, true);
    codexHome.setFont(DesignFonts::caption2(font())); // as the captions around it
    // Selected with the mouse, as the lines around it: Tab passes it by.
    codexHome.setTextInteractionFlags(Qt::TextSelectableByMouse);
    codexHome.setFocusPolicy(Qt::ClickFocus);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{&title, &connection, &compatibility, &restart, &restartUnavailable,
                                         &lastScan, &executable, &useOverride, &overrideNote, &codexHome})
        layout.addWidget(widget);
}

// The initialiser of manual_ reads panel_, because the parameter has been moved from by then;
// panel_ must therefore stay declared before manual_ in the class.
AdvancedDiagnosticsView::AdvancedDiagnosticsView(std::shared_ptr<AdvancedDiagnosticActions> panel,
                                                 SetupCoordinator& setup, DashboardDialogs dialogs,
                                                 QWidget* parent)
    : QWidget(parent)
    , panel_(std::move(panel))
    , manual_([panel = panel_.get()](const std::string& chat) { panel->chat().set(chat); })
    , about_(setup, std::move(dialogs)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(16);
    layout_.addWidget(&manual_);
    layout_.addWidget(&diagnostics_);
    layout_.addWidget(&about_);
    // Height beyond what the sections ask for stays below them, not inside them.
    layout_.addStretch(1);

    // The handlers below capture these references, which hold because the view shares ownership of
    // the panel. The panel must come with a controller, as it is dereferenced here and in refresh.
    AdvancedDiagnosticActions& model = *panel_;
    ContinuationCoordinator& coordinator = *model.controller();
    connect(&manual_.refresh, &QPushButton::clicked, this, [&coordinator] { coordinator.discover(); });
    connect(&manual_.message, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.message().set(text.toStdString()); });
    // The delay is a whole number in the user's locale; text that does not read as one keeps the
    // delay it had.
    connect(&manual_.minutes, &QLineEdit::textEdited, this, [&model](const QString& text) {
        // With a delay of 15, emptying the field or typing "abc" leaves `read` false and the model
        // at 15. In a US English locale "1,500" reads as 1500.
        bool read = false;
        const qlonglong minutes = QLocale().toLongLong(text, &read);
        if (read)
            model.minutes().set(minutes);
    });
    // While the field has the focus, refresh leaves its text alone. Once the focus has left, this
    // redraw replaces whatever was typed with the model's delay, so an unreadable "abc" turns back
    // into 15.
    connect(&manual_.minutes, &QLineEdit::editingFinished, this, [this] { refresh(); });
    // These handlers open no dialog themselves: showSendReview and showRestartReview do so when
    // the model's review values change.
    connect(&manual_.reviewSend.button(), &QPushButton::clicked, this, [&model] { model.reviewSend(); });
    connect(&manual_.schedule.button(), &QPushButton::clicked, this, [&model] { model.reviewSchedule(); });
    connect(&diagnostics_.restart.button(), &QPushButton::clicked, this, [&model] { model.reviewRestart(); });
    connect(&diagnostics_.executable, &QLineEdit::textEdited, this,
            [&model](const QString& text) { model.executable().set(text.toStdString()); });
    connect(&diagnostics_.useOverride, &QPushButton::clicked, this, [&model] { model.applyOverride(); });

    // The signals of the values refresh draws from. A value newly read there needs its signal here
    // too, or the view shows it stale until something else changes.
    for (ChangeSignal* signal :
         {&coordinator.snapshot().changed(), &coordinator.connected().changed(),
          &coordinator.commandInFlight().changed(), &model.paused().changed(), &model.chat().changed(),
          &model.message().changed(), &model.minutes().changed(), &model.executable().changed(),
          &model.busy().changed(), &model.feedback().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    // Kept apart from refresh because these two replace their dialog: run at every snapshot
    // change, they would close an open question and ask it again.
    observations_.push_back(model.reviewedCommand().changed().connect([this] { showSendReview(); }));
    observations_.push_back(model.reviewConnection().changed().connect([this] { showRestartReview(); }));
    refresh();
}

// Runs each time the view is shown, not just the first time, so the panel's appear must bear
// repeated calls.
void AdvancedDiagnosticsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    panel_->appear();
}

// Can run in the middle of typing, since each keystroke sets a model value whose signal leads
// here. The text fields are therefore written only under a condition.
void AdvancedDiagnosticsView::refresh() {
    const AdvancedDiagnosticActions& model = *panel_;
    const ContinuationCoordinator& coordinator = *model.controller();
    manual_.chat.setChats(model.listedChats());
    manual_.chat.setSelection(model.chat().get());
    const QString message = QString::fromStdString(model.message().get());
    // setText moves the cursor to the end, so it is skipped when the texts agree, as they do after
    // the user's own keystroke.
    if (manual_.message.text() != message)
        manual_.message.setText(message);
    // Comparing texts would not do here: a typed "1500" would become "1,500" under the cursor in a
    // US English locale, and a half-typed entry would be overwritten.
    if (!manual_.minutes.hasFocus())
        manual_.minutes.setText(QLocale().toString(static_cast<qlonglong>(model.minutes().get())));
    manual_.reviewSend.enableOrSayWhy(model.canSubmit(), model.whyNoSubmit());
    manual_.schedule.enableOrSayWhy(model.canSchedule(), model.whyNoSchedule());
    const auto& feedback = model.feedback().get();
    manual_.feedback.setVisible(feedback.has_value());
    manual_.feedback.setText(feedback ? QString::fromStdString(*feedback) : QString());

    const auto& snapshot = coordinator.snapshot().get();
    diagnostics_.setVisible(snapshot.has_value());
    // Without a snapshot the section is hidden and these rows keep their former contents; the
    // executable field and its button below are updated either way.
    if (snapshot) {
        diagnostics_.connection.setValueText(QString::fromStdString(snapshot->connection));
        diagnostics_.compatibility.setVisible(model.inCompatibilityMode());
        // Whether the button is shown, whether it can be pressed and whether the note beneath it
        // appears are three separate answers of the model.
        diagnostics_.restart.setVisible(model.offersRestart());
        diagnostics_.restart.enableOrSayWhy(model.canReviewRestart(), model.whyNoRestart());
        const std::optional<std::string_view> restartUnavailable = model.restartUnavailable();
        diagnostics_.restartUnavailable.setVisible(restartUnavailable.has_value());
        diagnostics_.restartUnavailable.setText(restartUnavailable ? qText(*restartUnavailable) : QString());
        diagnostics_.lastScan.setVisible(snapshot->lastScan.has_value());
        if (snapshot->lastScan)
            diagnostics_.lastScan.setValueText(qText(shownDate(*snapshot->lastScan)));
        diagnostics_.codexHome.setCommand("Codex home: " +
                                          QString::fromStdString(snapshot->configuration.codexHome));
    }
    const QString executable = QString::fromStdString(model.executable().get());
    if (diagnostics_.executable.text() != executable)
        diagnostics_.executable.setText(executable);
    diagnostics_.useOverride.setEnabled(!model.busy());
}

// Runs at every change of the reviewed command, including to none. Dismissing first means that at
// most one such dialog is held, and that clearing the command closes it without opening another.
void AdvancedDiagnosticsView::showSendReview() {
    AdvancedDiagnosticActions& model = *panel_;
    dismissSheet(sendReview_);
    if (!model.reviewedCommand().get())
        return;
    // Title, text and button label are read once, at opening; a changed command gets a new dialog
    // instead of altering the open one.
    sendReview_ = openConfirmation(*this,
                                   {.title = qText(model.reviewTitle()),
                                    .message = QString::fromStdString(model.reviewText()),
                                    .action = qText(model.reviewAction())},
                                   [&model](bool approved) {
                                       if (approved)
                                           model.approveReviewed();
                                       else
                                           model.dismissReviewed();
                                   });
}

// Works as showSendReview does but with its own dialog, so neither review closes the other. The
// wording is fixed, as it does not depend on what is being reviewed.
void AdvancedDiagnosticsView::showRestartReview() {
    AdvancedDiagnosticActions& model = *panel_;
    dismissSheet(restartReview_);
    if (!model.reviewConnection())
        return;
    restartReview_ = openConfirmation(*this,
                                      {.title = qText(AdvancedDiagnosticActions::restartTitle),
                                       .message = qText(AdvancedDiagnosticActions::restartMessage),
                                       .action = "Restart Codex when idle"},
                                      [&model](bool approved) {
                                          // A refusal is reported to the model as well as an
                                          // approval, so the model learns of either answer.
                                          if (approved)
                                              model.approveRestart();
                                          else
                                              model.dismissRestart();
                                      });
}

} // namespace corvane::ui
