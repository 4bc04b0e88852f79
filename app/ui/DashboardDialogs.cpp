/*
 * Supplies the real dialogs behind the two injectable questions: one yields a chosen path or
 * nothing, the other a plain yes or no. Both hold the caller until the user has answered.
 */
#include "app/ui/DashboardDialogs.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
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
    ConfirmationDialog question(confirmation, &parent);
    question.setWindowModality(Qt::WindowModal);
    return question.exec() == QDialog::Accepted;
}

} // namespace

QString DashboardDialogs::saveStartPath(const QString& suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The documents location can be named without existing on disk, so it is checked as a folder
    // before use, and the home folder stands in for it.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return QDir(folder).filePath(suggestedName);
}

DashboardDialogs DashboardDialogs::standard() {
    return DashboardDialogs{.chooseJSONSaveLocation = chooseJSONFile, .confirm = askToConfirm};
}

} // namespace corvane::ui
