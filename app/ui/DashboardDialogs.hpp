#pragma once

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace corvane::ui {

// A question whose one button does something that cannot be undone.
struct Confirmation {
    QString title;
    QString message;
    QString destructiveButton;
};

// The dashboard's modal questions, injected so that tests answer them without blocking.
struct DashboardDialogs {
    // Asks where to save a JSON file, suggesting the name; none when the user cancels.
    std::function<std::optional<std::filesystem::path>(QWidget& parent, const QString& suggestedName)>
        chooseJSONSaveLocation;
    // Asks the question; true when the user chose the destructive button.
    std::function<bool(QWidget& parent, const Confirmation& confirmation)> confirm;

    // A save dialog limited to "*.json", opened at saveStartPath, and a message box.
    static DashboardDialogs standard();
    // Where a save dialog starts: the suggested name in the user's documents folder, or in the
    // home folder where there is no documents folder; never the folder the program was started in.
    static QString saveStartPath(const QString& suggestedName);
};

} // namespace corvane::ui
