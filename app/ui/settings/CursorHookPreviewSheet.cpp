#include "app/ui/settings/CursorHookPreviewSheet.hpp"

#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <QFontDatabase>

namespace corvane::ui {

CursorHookPreviewSheet::CursorHookPreviewSheet(bool installing, std::function<void()> apply,
                                               std::function<void()> cancel, QWidget* parent)
    : QDialog(parent) {
    setObjectName("cursorHookPreview");
    const QString title = installing ? "Install Corvane Cursor hooks" : "Remove Corvane Cursor hooks";
    setWindowTitle(title);
    setFixedSize(sheetWidth, sheetHeight);
    layout_.setContentsMargins(20, 20, 20, 20);
    layout_.setSpacing(12);
    showHeadline(headline_, title);
    showLine(note_,
             "Review the resulting user hook configuration. Unrelated and enterprise hooks are preserved.");
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(DesignFonts::caption2(font()).pointSizeF());
    preview_.setFont(monospaced);
    preview_.setReadOnly(true);
    preview_.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    preview_.setObjectName("cursorHookPreview.text");
    layout_.addWidget(&headline_);
    layout_.addWidget(&note_);
    layout_.addWidget(&preview_, 1);

    cancel_.setText("Cancel");
    apply_.setText(installing ? "Install hooks" : "Remove hooks");
    apply_.setObjectName("cursorHookPreview.apply");
    for (QPushButton* button : {&cancel_, &apply_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    buttons_.setContentsMargins(0, 0, 0, 0);
    buttons_.addWidget(&cancel_);
    buttons_.addStretch(1);
    buttons_.addWidget(&apply_);
    layout_.addWidget(&buttonRow_);

    QObject::connect(&apply_, &QPushButton::clicked, this, [apply = std::move(apply)] { apply(); });
    QObject::connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(this, &QDialog::rejected, this, [cancel = std::move(cancel)] { cancel(); });
}

void CursorHookPreviewSheet::setPreview(const QString& text) {
    if (preview_.toPlainText() != text)
        preview_.setPlainText(text);
}

} // namespace corvane::ui
