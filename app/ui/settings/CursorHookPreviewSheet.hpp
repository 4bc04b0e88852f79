#pragma once

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

namespace corvane::ui {

// The review of a change to Cursor's hook file: the whole file as it will read afterwards,
// "Cancel", and "Install hooks" or "Remove hooks". The buttons have no keyboard shortcuts.
class CursorHookPreviewSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 540;
    static constexpr int sheetHeight = 420;

    CursorHookPreviewSheet(bool installing, std::function<void()> apply, std::function<void()> cancel,
                           QWidget* parent = nullptr);

    void setPreview(const QString& text);

    const QLabel& headline() const { return headline_; }
    const QPlainTextEdit& preview() const { return preview_; }
    QPushButton& applyButton() { return apply_; }
    QPushButton& cancelButton() { return cancel_; }

private:
    QVBoxLayout layout_{this};
    QLabel headline_;
    QLabel note_;
    QPlainTextEdit preview_;
    QWidget buttonRow_;
    QHBoxLayout buttons_{&buttonRow_};
    QPushButton cancel_;
    QPushButton apply_;
};

} // namespace corvane::ui
