#include "app/ui/settings/HookPlanSheet.hpp"

#include "app/presentation/settings/ClaudeSetupPresentation.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"

namespace corvane::ui {

HookPlanSheet::HookPlanSheet(const HookInstallPlan& plan, std::function<void()> install,
                             std::function<void()> cancel, QWidget* parent)
    : QDialog(parent) {
    setObjectName("hookPlan");
    setWindowTitle("Change Claude Code's settings?");
    setFixedWidth(sheetWidth);
    layout_.setContentsMargins(20, 20, 20, 20);
    layout_.setSpacing(12);
    for (QLabel* label : {&headline_, &path_, &removal_, &addition_, &command_, &note_}) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        layout_.addWidget(label);
    }
    headline_.setText("Change Claude Code's settings?");
    headline_.setFont(DesignFonts::headline(font()));
    path_.setText(QString::fromStdString(plan.settingsURL.string()));
    path_.setFont(DesignFonts::caption2Monospaced(font()));
    showAsSecondaryText(path_);
    const auto removal = ClaudeSetupPresentation::removalLine(plan);
    removal_.setText(removal ? QString::fromStdString(*removal) : QString());
    removal_.setVisible(removal.has_value());
    addition_.setText("Add one PermissionRequest hook:");
    command_.setText(QString::fromStdString(plan.added));
    command_.setFont(DesignFonts::caption2Monospaced(font()));
    command_.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    note_.setText(
        "Other hooks and settings are left as they are. The current file is copied once to Corvane's "
        "folder first.");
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
