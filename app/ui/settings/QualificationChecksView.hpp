#pragma once

#include "app/ui/ChatPicker.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/QtText.hpp"
#include "app/ui/settings/ReasonedButton.hpp"
#include "domain/core/PlatformWording.hpp"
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
class AccountRoutingSettings;
}

namespace corvane::ui {

// The group "Register an existing Codex sign-in": the Codex home and executable to register,
// and the chat for one bounded delivery check.
struct CodexSignInSection final : QWidget {
    // `choose` hears the chat chosen for the bounded check.
    explicit CodexSignInSection(std::function<void(const std::string&)> choose);

    QVBoxLayout layout{this};
    QLabel rootTitle{"Existing Codex home"};
    QLineEdit root;
    QLabel appTitle{qText(platformText("Desktop app or bundled CLI"))};
    QLineEdit app;
    ReasonedButton registerButton{"Inspect and register"};
    ChatPicker chat;
    QLabel checkNote;
    ReasonedButton reviewCheck{"Review bounded delivery check\u2026"};
};

// One stopped check or stopped turn: its text and the button that reviews it.
struct StoppedRowView final : QWidget {
    StoppedRowView(const QString& text, const QString& button);

    QVBoxLayout layout{this};
    QLabel text;
    QPushButton review;
};

// The content of "Connection checks & guided setup": the note, the stopped checks and stopped
// turns of the latest snapshot, and the registration of a Codex sign-in with its bounded check.
class QualificationChecksView final : public QWidget {
public:
    explicit QualificationChecksView(std::shared_ptr<AccountRoutingSettings> settings,
                                     QWidget* parent = nullptr);

    QLabel& note() { return note_; }
    const std::vector<std::unique_ptr<StoppedRowView>>& stoppedChecks() const { return stoppedChecks_; }
    const std::vector<std::unique_ptr<StoppedRowView>>& stoppedTurns() const { return stoppedTurns_; }
    CollapsibleGroup& signInGroup() { return signInGroup_; }
    CodexSignInSection& signIn() { return signIn_; }

private:
    void refresh();
    void showStopped();

    std::shared_ptr<AccountRoutingSettings> settings_;
    QVBoxLayout layout_{this};
    QLabel note_;
    QWidget stoppedList_;
    QVBoxLayout stoppedLayout_{&stoppedList_};
    CollapsibleGroup signInGroup_;
    CodexSignInSection& signIn_; // the group's content
    std::vector<std::unique_ptr<StoppedRowView>> stoppedChecks_;
    std::vector<std::unique_ptr<StoppedRowView>> stoppedTurns_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
