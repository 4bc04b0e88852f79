#pragma once

#include "kit/ChangeSignal.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

class QBoxLayout;

namespace corvane {
class SaveFailureTracker;
}

namespace corvane::ui {

// The banner at the bottom of a window that tells the user a change was not saved and offers to
// try the write again.
class SaveFailureNotice final : public QWidget {
public:
    static constexpr std::string_view titleText = "Your last change wasn't saved";
    static constexpr std::string_view messageText =
        "It could be lost if the app closes. Try again, and if it keeps failing, check that the "
        "device has free storage.";
    static constexpr std::string_view retryText = "Try Again";

    // The title for a failure that names what was not saved: "Couldn't save to the activity log".
    static std::string title(std::string_view subject);

    // A notice whose caller shows and hides it; Try Again calls `retry`.
    explicit SaveFailureNotice(std::function<void()> retry, QWidget* parent = nullptr);
    // A notice shown exactly while the tracker holds a failure; Try Again retries the failed
    // write. The tracker outlives the notice.
    explicit SaveFailureNotice(SaveFailureTracker& tracker, QWidget* parent = nullptr);

private:
    std::function<void()> retry_;
    QHBoxLayout layout_{this};
    QFrame card_;
    QGridLayout cardLayout_{&card_};
    QLabel icon_;
    QLabel title_;
    QLabel message_;
    QPushButton retryButton_;
    ChangeSignal::Connection failureChanged_;
};

// Puts a notice for the tracker at the end of a window's vertical layout, below its content,
// which it pushes up while shown. The layout must already belong to its window, which owns the
// notice.
SaveFailureNotice& attachSaveFailureNotice(QBoxLayout& hostLayout, SaveFailureTracker& tracker);

} // namespace corvane::ui
