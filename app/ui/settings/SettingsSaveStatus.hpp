#pragma once

#include "app/ui/kit/StatusLine.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <string_view>

namespace corvane {
class AppRuntime;
}

namespace corvane::ui {

// The outcome of the last settings save: "Saved", or after a failure the message in orange with
// the error and "Retry save", which saves the refused settings again. Nothing shows until a save
// has changed something while the line is up and in sight, unless the last save failed: a
// confirmation is only for a change the user made beside it. The message keeps its line's room while nothing
// shows, so that nothing moves when it appears.
class SettingsSaveStatus final : public QWidget {
public:
    static constexpr std::string_view retryText = "Retry save";

    // `main` is the runtime's main-thread executor; the runtime outlives the widget.
    SettingsSaveStatus(std::shared_ptr<AppRuntime> runtime, boost::asio::any_io_executor main,
                       QWidget* parent = nullptr);

    // Saves the settings of the last failed save again; nothing when no save failed.
    void retrySave();
    // Takes a confirmation off the line until the next save: the user acted again beside it
    // (ConfirmationWatch). A failure stays, with its "Retry save".
    void withdrawConfirmation();

private:
    void refresh();

    std::shared_ptr<AppRuntime> runtime_;
    boost::asio::any_io_executor main_;
    QVBoxLayout layout_{this};
    StatusLine message_;
    QLabel error_;
    QPushButton retry_;
    bool saved_ = false; // a save ran since the line was made
    ChangeSignal::Connection messageChanged_;
    ChangeSignal::Connection errorChanged_;
};

} // namespace corvane::ui
