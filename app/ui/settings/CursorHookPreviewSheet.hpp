#pragma once

#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/settings/ReviewSheetButtons.hpp"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>

namespace corvane::ui {

// The review of a change to Cursor's hook file: the file's path and the whole file as it will read
// afterwards; "Install hooks" (also Return) or "Remove hooks" (a click only: Return cancels a
// removal), or "Cancel" (also Escape, or closing the sheet).
class CursorHookPreviewSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 540;
    static constexpr int sheetHeight = 420;

    CursorHookPreviewSheet(bool installing, const std::filesystem::path& file, std::function<void()> apply,
                           std::function<void()> cancel, QWidget* parent = nullptr);

    void setPreview(const QString& text);

    const QLabel& headline() const { return headline_; }
    const QLabel& path() const { return path_; }
    const CommandLineText& preview() const { return preview_; }
    QPushButton& applyButton() { return buttons_.action(); }
    QPushButton& cancelButton() { return buttons_.cancel(); }

private:
    QVBoxLayout layout_{this};
    QLabel headline_;
    QLabel path_;
    QLabel note_;
    // The file as it will read, whose hook commands may be copied to be run.
    CommandLineText preview_{CommandLineText::LongWords::scrolled, CommandLineText::Height::ofItsBox};
    ReviewSheetButtons buttons_;
};

} // namespace corvane::ui
