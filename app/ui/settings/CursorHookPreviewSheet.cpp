/*
 * Builds a fixed-size review dialog from an install or remove flag, a file path and two callbacks,
 * and shows the text that its owner passes to setPreview(). It changes no file itself: a click on
 * the action button calls apply, and the dialog's rejected signal calls cancel.
 */
#include "app/ui/settings/CursorHookPreviewSheet.hpp"

#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/SettingsText.hpp"

namespace corvane::ui {

// The one flag picks the title, the button's label and the confirmation kind, so the three agree.
CursorHookPreviewSheet::CursorHookPreviewSheet(bool installing, const std::filesystem::path& file,
                                               std::function<void()> apply, std::function<void()> cancel,
                                               QWidget* parent)
    : QDialog(parent)
    , buttons_(*this, installing ? "Install hooks" : "Remove hooks",
               installing ? ConfirmationKind::reversible : ConfirmationKind::irreversible) {
    setObjectName("cursorHookPreview");
    const QString title = installing ? "Install Corvane Cursor hooks" : "Remove Corvane Cursor hooks";
    setWindowTitle(title);
    setFixedSize(sheetWidth, sheetHeight);
    layout_.setContentsMargins(20, 20, 20, 20);
    layout_.setSpacing(12);
    showHeadline(headline_, title);
    // The file it writes, as the Claude Code review names its own.
    path_.setTextFormat(Qt::PlainText);
    path_.setWordWrap(true);
    path_.setText(QString::fromStdString(file.string()));
    path_.setFont(DesignFonts::caption2Monospaced(font()));
    showAsSecondaryText(path_);
    showLine(note_,
             "Review the resulting user hook configuration. Unrelated and enterprise hooks are preserved.");
    preview_.setObjectName("cursorHookPreview.text");
    layout_.addWidget(&headline_);
    layout_.addWidget(&path_);
    layout_.addWidget(&note_);
    // The stretch of 1 gives the preview the height that the other lines leave in the fixed sheet.
    layout_.addWidget(&preview_, 1);

    applyButton().setObjectName("cursorHookPreview.apply");
    layout_.addWidget(&buttons_);

    // Both callbacks are moved into their connections and have to be non-empty, since calling an
    // empty std::function throws. Nothing here closes the sheet after apply.
    QObject::connect(&applyButton(), &QPushButton::clicked, this, [apply = std::move(apply)] { apply(); });
    QObject::connect(this, &QDialog::rejected, this, [cancel = std::move(cancel)] { cancel(); });
}

void CursorHookPreviewSheet::setPreview(const QString& text) {
    // A text equal to the shown one is not set again, so a repeated signal leaves the preview as
    // it is.
    if (preview_.command() != text)
        preview_.setCommand(text);
}

} // namespace corvane::ui
