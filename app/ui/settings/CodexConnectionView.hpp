#pragma once

#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/settings/SettingsRow.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

namespace corvane {
class CodexSetupLookup;
}

namespace corvane::ui {

// One fact of the block: its line (title and value) and, when it needs the user, what to do,
// which may name a command to copy and run.
struct CodexFactRow final : QWidget {
    CodexFactRow();

    QVBoxLayout layout{this};
    SettingsRow line{QString()};
    CommandLineText note{CommandLineText::LongWords::scrolled};
};

// The block "Codex on this computer" (CodexConnectionPresentation): the executable, the Codex
// home, the daemon, the account and its billing, one row each, what to do in orange below a row
// that needs the user. It is drawn again whenever the snapshot or the facts change, and the facts
// are looked at again each time it comes on screen and at each snapshot while it is on screen.
class CodexConnectionView final : public QWidget {
public:
    explicit CodexConnectionView(std::shared_ptr<CodexSetupLookup> lookup, QWidget* parent = nullptr);

    QLabel& title() { return title_; }
    // The rows in the order shown: executable, home, daemon, account, billing.
    std::array<CodexFactRow, 5>& rows() { return rows_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();

    std::shared_ptr<CodexSetupLookup> lookup_;
    QVBoxLayout layout_{this};
    QLabel title_;
    std::array<CodexFactRow, 5> rows_;
    std::vector<ChangeSignal::Connection> observations_;
};

// "Connection details" on Linux: the block first, then the routing's own details.
struct CodexConnectionDetails final : QWidget {
    CodexConnectionDetails(std::shared_ptr<CodexSetupLookup> lookup, std::unique_ptr<QWidget> routingDetails);

    QVBoxLayout layout{this};
    CodexConnectionView codex;
    std::unique_ptr<QWidget> details;
};

} // namespace corvane::ui
