#include "app/ui/DashboardDialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace corvane::ui {

namespace {

std::optional<std::filesystem::path> chooseJSONFile(QWidget& parent, const QString& suggestedName) {
    const QString chosen = QFileDialog::getSaveFileName(
        &parent, QString(), DashboardDialogs::saveStartPath(suggestedName), QStringLiteral("JSON (*.json)"));
    if (chosen.isEmpty())
        return std::nullopt;
    return std::filesystem::path(chosen.toStdString());
}

bool askToConfirm(QWidget& parent, const Confirmation& confirmation) {
    QMessageBox question(&parent);
    question.setIcon(QMessageBox::Warning);
    question.setTextFormat(Qt::PlainText);
    question.setText(confirmation.title);
    question.setInformativeText(confirmation.message);
    QPushButton* destructive =
        question.addButton(confirmation.destructiveButton, QMessageBox::DestructiveRole);
    question.addButton(QMessageBox::Cancel);
    question.exec();
    return question.clickedButton() == destructive;
}

} // namespace

QString DashboardDialogs::saveStartPath(const QString& suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

DashboardDialogs DashboardDialogs::standard() {
    return DashboardDialogs{.chooseJSONSaveLocation = chooseJSONFile, .confirm = askToConfirm};
}

} // namespace corvane::ui
