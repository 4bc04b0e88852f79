#pragma once

#include "app/ui/AboutView.hpp"
#include "app/ui/ChatPicker.hpp"
#include "app/ui/DashboardDialogs.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/ReasonedButton.hpp"
#include "app/ui/settings/SettingsRow.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
class AdvancedDiagnosticActions;
class SetupCoordinator;
} // namespace corvane

namespace corvane::ui {

// The section "Manual message or timer": the chat, the message, the delay and the two reviews.
struct ManualMessageSection final : QWidget {
    explicit ManualMessageSection(std::function<void(const std::string&)> choose);

    QVBoxLayout layout{this};
    QLabel title{"Manual message or timer"};
    ChatPicker chat;
    QPushButton refresh{"Refresh chats"};
    // Each field has its name above it: a placeholder goes once the field holds text.
    QLabel messageTitle{"Message"};
    QLineEdit message;
    ReasonedButton reviewSend{"Review message\u2026"};
    QLabel minutesTitle{"Send in (minutes)"};
    QLineEdit minutes;
    ReasonedButton schedule{"Schedule message"};
    QLabel feedback;
};

// The section "Diagnostics": the connection, the restart offered in compatibility mode (or the
// sentence that stands for it where the Codex desktop app does not run), the last scan and the
// executable override.
struct DiagnosticsSection final : QWidget {
    DiagnosticsSection();

    QVBoxLayout layout{this};
    QLabel title{"Diagnostics"};
    SettingsRow connection{"Connection"};
    QLabel compatibility;
    ReasonedButton restart{"Connect Codex desktop status\u2026"};
    QLabel restartUnavailable;
    SettingsRow lastScan{"Last scan"};
    QLineEdit executable;
    QPushButton useOverride{"Use override"};
    QLabel overrideNote;
    CommandLineText codexHome{CommandLineText::LongWords::scrolled}; // a path to copy
};

// The panel of hand-operated Codex tools inside "Manual messages & diagnostics": a reviewed
// message or timer, the diagnostics while the worker has answered, and the About view at its
// end. Each time it comes on screen it asks for the chats again and shows the saved override.
class AdvancedDiagnosticsView final : public QWidget {
public:
    AdvancedDiagnosticsView(std::shared_ptr<AdvancedDiagnosticActions> panel, SetupCoordinator& setup,
                            DashboardDialogs dialogs, QWidget* parent = nullptr);

    AdvancedDiagnosticActions& panel() const { return *panel_; }
    ManualMessageSection& manual() { return manual_; }
    DiagnosticsSection& diagnostics() { return diagnostics_; }
    AboutView& about() { return about_; }
    // The confirmations, while shown.
    ConfirmationDialog* sendReview() const { return sendReview_.get(); }
    ConfirmationDialog* restartReview() const { return restartReview_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void showSendReview();
    void showRestartReview();

    std::shared_ptr<AdvancedDiagnosticActions> panel_;
    QVBoxLayout layout_{this};
    ManualMessageSection manual_;
    DiagnosticsSection diagnostics_;
    AboutView about_;
    std::unique_ptr<ConfirmationDialog> sendReview_;
    std::unique_ptr<ConfirmationDialog> restartReview_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
