#pragma once

#include "app/ui/DashboardDialogs.hpp"
#include "domain/core/PlatformWording.hpp"
#include "kit/ChangeSignal.hpp"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <string>
#include <string_view>

namespace corvane {
class SetupCoordinator;
}

namespace corvane::ui {

// The About sections that the Advanced page embeds: the version with a one-line policy summary
// and, while Corvane 1.0's files are still on this machine, the means to remove them after a
// confirmation; the setup coordinator's message below. It follows the coordinator's published
// values. Main thread only; the coordinator outlives the view.
class AboutView final : public QWidget {
public:
    static constexpr std::string_view policyText =
        "Routine Claude CLI permissions use the countdown. Questions and trust prompts wait for you.";
    static constexpr std::string_view legacyHeader = "Corvane 1.0";
    static constexpr std::string_view legacyText = platformText(
        "Settings and activity from Corvane 1.0 are still on this Mac. Nothing reads them any more; "
        "the encrypted backup cannot be opened without the old key.");
    static constexpr std::string_view removeButtonText = "Remove Corvane 1.0's files…";
    static constexpr std::string_view removalTitle = "Remove Corvane 1.0's files?";
    static constexpr std::string_view removalButton = "Remove Legacy Files";
    static constexpr std::string_view removalMessage =
        "This permanently removes only the old settings, activity and receipt files. Current settings and "
        "history are kept.";

    AboutView(SetupCoordinator& setup, DashboardDialogs dialogs, QWidget* parent = nullptr);

    // This build's version and build number, "1.0.0 (212)"; a part the build does not set reads "?".
    static std::string versionText();

    const QLabel& version() const { return version_; }
    QGroupBox& legacySection() { return legacy_; }
    QPushButton& removeButton() { return removeButton_; }
    const QGroupBox& messageSection() const { return messageSection_; }
    const QLabel& message() const { return message_; }

private:
    void update();
    void confirmRemoval();

    SetupCoordinator& setup_;
    DashboardDialogs dialogs_;
    QVBoxLayout layout_{this};
    QGroupBox about_;
    QVBoxLayout aboutLayout_{&about_};
    QWidget versionRow_;
    QFormLayout versionLayout_{&versionRow_};
    QLabel version_;
    QLabel policy_;
    QGroupBox legacy_;
    QVBoxLayout legacyLayout_{&legacy_};
    QLabel legacyText_;
    QPushButton removeButton_;
    QGroupBox messageSection_;
    QVBoxLayout messageLayout_{&messageSection_};
    QLabel message_;
    ChangeSignal::Connection legacyChanged_;
    ChangeSignal::Connection messageChanged_;
};

} // namespace corvane::ui
