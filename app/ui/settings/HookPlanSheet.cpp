/*
 * Fills a dialog with the changes a hook install plan would make and hands the user's decision to
 * one of two callbacks. The dialog changes no settings itself.
 */
#include "app/ui/settings/HookPlanSheet.hpp"

#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

namespace corvane::ui {

// The plan is read only during construction, so it need not outlive the call. Both callbacks are
// called without a check and must not be empty.
HookPlanSheet::HookPlanSheet(const HookInstallPlan& plan, std::function<void()> install,
                             std::function<void()> cancel, QWidget* parent)
    : QDialog(parent) {
    setObjectName("hookPlan");
    setWindowTitle("Change Claude Code's settings?");
    setFixedWidth(sheetWidth);
    layout_.setContentsMargins(20, 20, 20, 20);
    layout_.setSpacing(12);
    // The labels are added in reading order, with the command and the note after them; the removal
    // line keeps its place even when it is hidden.
    for (QLabel* label : {&headline_, &path_, &removal_, &addition_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout_.addWidget(label);
    }
    layout_.addWidget(&command_);
    note_.setTextFormat(Qt::PlainText);
    note_.setWordWrap(true);
    layout_.addWidget(&note_);
    headline_.setText("Change Claude Code's settings?");
    headline_.setFont(DesignFonts::headline(font()));
    path_.setText(QString::fromStdString(plan.settingsURL.string()));
    path_.setFont(DesignFonts::caption2Monospaced(font()));
    showAsSecondaryText(path_);
    // A plan that has nothing to remove gives no line; the hidden label then takes no room in the
    // layout.
    const auto removal = ClaudeSetupPresentation::removalLine(plan);
    removal_.setText(removal ? QString::fromStdString(*removal) : QString());
    removal_.setVisible(removal.has_value());
    addition_.setText("Add one PermissionRequest hook:");
    // The command shown is the plan's own added text, so the user reviews exactly what the plan
    // holds.
    command_.setCommand(QString::fromStdString(plan.added));
    note_.setText(qText(ClaudeSetupPresentation::planNote(plan)));
    note_.setFont(DesignFonts::caption2(font()));
    showAsSecondaryText(note_);

    installButton().setObjectName("hookPlan.install");
    layout_.addWidget(&buttons_);

    QObject::connect(&installButton(), &QPushButton::clicked, this,
                     [install = std::move(install)] { install(); });
    // Cancel, Escape and closing the sheet all end the review.
    QObject::connect(this, &QDialog::rejected, this, [cancel = std::move(cancel)] { cancel(); });
}

} // namespace corvane::ui
