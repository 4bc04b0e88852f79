#pragma once

#include "app/ui/settings/ConfirmationDialog.hpp"

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace corvane::ui {

// The dashboard's modal questions, injected so that tests answer them without blocking.
struct DashboardDialogs {
    // Asks where to save a JSON file, suggesting the name; none when the user cancels.
    std::function<std::optional<std::filesystem::path>(QWidget& parent, const QString& suggestedName)>
        chooseJSONSaveLocation;
    // Asks the question and waits for the answer; true when the user chose the action.
    std::function<bool(QWidget& parent, const Confirmation& confirmation)> confirm;

    // A save dialog limited to "*.json", opened at saveStartPath, and a ConfirmationDialog.
    static DashboardDialogs standard();
    // Where a save dialog starts: the suggested name in the user's documents folder, or in the
    // home folder where there is no documents folder; never the folder the program was started in.
    static QString saveStartPath(const QString& suggestedName);
};

} // namespace corvane::ui
