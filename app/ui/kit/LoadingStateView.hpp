#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

namespace corvane::ui {

// A busy indicator with a message below it, centred in all the room it is given: what a page
// shows while its content loads. The message is shown verbatim, as plain text.
class LoadingStateView final : public QWidget {
public:
    explicit LoadingStateView(const QString& message, QWidget* parent = nullptr);

private:
    QVBoxLayout layout_{this};
    QProgressBar indicator_;
    QLabel message_;
};

} // namespace corvane::ui
