#pragma once

#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/settings/ReviewSheetButtons.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>

namespace corvane::ui {

// The review of a Claude Code hook install: the settings file, the old entries it removes, the
// command it adds; "Install" (also Return) or "Cancel" (also Escape, or closing the sheet).
class HookPlanSheet final : public QDialog {
public:
    static constexpr int sheetWidth = 460;

    HookPlanSheet(const HookInstallPlan& plan, std::function<void()> install, std::function<void()> cancel,
                  QWidget* parent = nullptr);

    QPushButton& installButton() { return buttons_.action(); }
    QPushButton& cancelButton() { return buttons_.cancel(); }
    const QLabel& removal() const { return removal_; }
    const CommandLineText& command() const { return command_; }
    const QLabel& note() const { return note_; }

private:
    QVBoxLayout layout_{this};
    QLabel headline_;
    QLabel path_;
    QLabel removal_;
    QLabel addition_;
    CommandLineText command_{CommandLineText::LongWords::scrolled}; // copied to be run
    QLabel note_;
    ReviewSheetButtons buttons_{*this, "Install", ConfirmationKind::reversible};
};

} // namespace corvane::ui
