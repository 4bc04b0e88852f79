#pragma once

#include <QString>
#include <QTextEdit>

class QMimeData;
class QResizeEvent;

namespace corvane::ui {

// A command line shown for review, in the small monospaced font: its lines break only between
// its arguments ("--corvane-hook-v2" is never cut after a "-"), and an argument longer than a
// whole line (a deep path) at the line's end. It is as tall as its lines at its width, without a
// frame or scroll bars, and can be selected and copied: what is copied is the command exactly.
class CommandLineText final : public QTextEdit {
public:
    explicit CommandLineText(QWidget* parent = nullptr);

    void setCommand(const QString& command);
    const QString& command() const { return command_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString command_;
};

} // namespace corvane::ui
