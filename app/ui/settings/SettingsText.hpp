#pragma once

#include "app/presentation/settings/SettingsLook.hpp"
#include "app/ui/kit/QtText.hpp"

#include <QString>
#include <memory>

class QLabel;

namespace corvane::ui {

// A settings line as plain text (never rich text: pages show agent- and peer-supplied texts),
// wrapping, in the caption font and the tone's colour.
void showCaption(QLabel& label, const QString& text, SettingsTone tone = SettingsTone::secondary);
// A wrapping plain-text line in the body font and the tone's colour.
void showLine(QLabel& label, const QString& text, SettingsTone tone = SettingsTone::primary);
// A section heading of a settings page, in the headline font.
void showHeadline(QLabel& label, const QString& text);

// Closes a sheet or dialog that may be running one of its own signals right now (its button's
// press led here): it is hidden at once and deleted by Qt once control is back in the event
// loop.
template <class Dialog>
void dismissSheet(std::unique_ptr<Dialog>& dialog) {
    if (!dialog)
        return;
    dialog->hide();
    dialog.release()->deleteLater();
}

} // namespace corvane::ui
