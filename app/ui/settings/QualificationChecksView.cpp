/*
 * Shows the stopped checks and turns, and feeds the sign-in form into one AccountRoutingSettings
 * model. Typed text, the chosen chat and button clicks go straight to that model; its change
 * signals run refresh(), which writes fields, selection and button states back from it. The
 * stopped rows take a separate path: each change of the controller's snapshot makes showStopped()
 * drop them and build them again.
 */
#include "app/ui/settings/QualificationChecksView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/QualificationChecks.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <initializer_list>

namespace corvane::ui {
namespace {

void setChecksNote(QLabel& label, std::string_view text) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setText(qText(text));
    label.setFont(DesignFonts::caption2(label.font()));
    showAsSecondaryText(label);
}

} // namespace

CodexSignInSection::CodexSignInSection(std::function<void(const std::string&)> choose)
    : chat(std::move(choose)) {
    layout.setContentsMargins(16, 0, 0, 0);
    root.setAccessibleName(rootTitle.text());
    app.setAccessibleName(appTitle.text());
    setChecksNote(checkNote, QualificationChecks::checkNote);
    // The order of this list is the order on the page. Its element type is spelled out because the
    // addresses point to different widget classes.
    for (QWidget* widget : std::initializer_list<QWidget*>{&rootTitle, &root, &appTitle, &app,
                                                           &registerButton, &chat, &checkNote, &reviewCheck})
        layout.addWidget(widget);
}

StoppedRowView::StoppedRowView(const QString& shown, const QString& button)
    : review(button) {
    layout.setContentsMargins(0, 0, 0, 0);
    text.setTextFormat(Qt::PlainText);
    text.setWordWrap(true);
    text.setText(shown);
    layout.addWidget(&text);
    layout.addWidget(&review, 0, Qt::AlignLeft);
}

// The chat callback takes its pointer from settings_, since the parameter `settings` has been
// moved from by then; settings_ must stay declared ahead of signInGroup_ for this. The cast for
// signIn_ holds only while the group's content is the section made here.
QualificationChecksView::QualificationChecksView(std::shared_ptr<AccountRoutingSettings> settings,
                                                 QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , signInGroup_(
          "Register an existing Codex sign-in",
          std::make_unique<CodexSignInSection>([settings = settings_.get()](const std::string& chat) {
              settings->qualificationThread().set(chat);
          }))
    , signIn_(static_cast<CodexSignInSection&>(signInGroup_.content())) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(12);
    setChecksNote(note_, QualificationChecks::note);
    stoppedLayout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&note_);
    layout_.addWidget(&stoppedList_);
    layout_.addWidget(&signInGroup_);
    signInGroup_.setExpanded(false);

    AccountRoutingSettings& model = *settings_;
    // textEdited fires for the user's typing but not for setText(), so refresh() can write into
    // the fields without sending the text back to the model.
    QObject::connect(&signIn_.root, &QLineEdit::textEdited, this,
                     [&model](const QString& text) { model.profileRoot().set(text.toStdString()); });
    QObject::connect(&signIn_.app, &QLineEdit::textEdited, this,
                     [&model](const QString& text) { model.profileApp().set(text.toStdString()); });
    QObject::connect(&signIn_.registerButton.button(), &QPushButton::clicked, this,
                     [&model] { model.registerCodexSignIn(); });
    QObject::connect(&signIn_.reviewCheck.button(), &QPushButton::clicked, this,
                     [&model] { model.reviewQualification(); });

    for (ChangeSignal* signal : {&model.busy().changed(), &model.profileRoot().changed(),
                                 &model.profileApp().changed(), &model.qualificationThread().changed()})
        observations_.push_back(signal->connect([this] { refresh(); }));
    observations_.push_back(model.controller()->snapshot().changed().connect([this] { showStopped(); }));
    showStopped();
    refresh();
}

void QualificationChecksView::refresh() {
    const AccountRoutingSettings& model = *settings_;
    const QString root = QString::fromStdString(model.profileRoot().get());
    // Writes only a text that differs: setText() moves the cursor to the end, so a refresh while
    // the user types in the middle of a path would otherwise throw the cursor out of place.
    if (signIn_.root.text() != root)
        signIn_.root.setText(root);
    const QString app = QString::fromStdString(model.profileApp().get());
    if (signIn_.app.text() != app)
        signIn_.app.setText(app);
    signIn_.chat.setSelection(model.qualificationThread().get());
    const std::string busy = "Wait until the running registration or check has finished.";
    // The reason shows only while the button is disabled. With busy set it names the running work,
    // even if a field is empty too; otherwise missing input is given as the cause.
    signIn_.registerButton.enableOrSayWhy(model.canRegister(),
                                          model.busy().get() ? busy : "Fill in both fields above first.");
    signIn_.reviewCheck.enableOrSayWhy(model.canReviewQualification(),
                                       model.busy().get() ? busy
                                                          : "Choose an idle chat above for the check first.");
}

void QualificationChecksView::showStopped() {
    const auto& snapshot = settings_->controller()->snapshot().get();
    // Idle chats only, none reserved.
    signIn_.chat.setChats(QualificationChecks::candidates(settings_->controller()->chats()), {}, true);
    // Destroying a row also takes it out of its parent widget and layout, so the vectors stay the
    // owners and no old row is left on the page.
    stoppedChecks_.clear();
    stoppedTurns_.clear();
    AccountRoutingSettings& model = *settings_;
    for (const NativeQualificationHold& hold : QualificationChecks::stoppedChecks(snapshot)) {
        auto row = std::make_unique<StoppedRowView>(QString::fromStdString(hold.reason),
                                                    "Review stopped check\u2026");
        setTextColor(row->text, DesignColors::orange(textPalette(row->text)));
        // The hold is captured by copy, as the button can be pressed long after this loop has
        // ended.
        QObject::connect(&row->review, &QPushButton::clicked, this,
                         [&model, hold] { model.reviewStoppedCheck(hold); });
        stoppedLayout_.addWidget(row.get());
        stoppedChecks_.push_back(std::move(row));
    }
    for (const ContinuationAction& action : QualificationChecks::stoppedTurns(snapshot)) {
        auto row = std::make_unique<StoppedRowView>(
            QString::fromStdString(QualificationChecks::stoppedTurnLabel(action)),
            "Review stopped turns\u2026");
        row->text.setFont(DesignFonts::caption2(row->text.font()));
        QObject::connect(&row->review, &QPushButton::clicked, this,
                         [&model, action] { model.reviewStoppedTurn(action); });
        stoppedLayout_.addWidget(row.get());
        stoppedTurns_.push_back(std::move(row));
    }
    // With no rows the list is hidden, so the outer layout leaves no empty gap for it; a single
    // stopped turn without any check is enough to show it.
    stoppedList_.setVisible(!stoppedChecks_.empty() || !stoppedTurns_.empty());
}

} // namespace corvane::ui
