#pragma once

#include <QObject>

class QEvent;
class QScrollArea;
class QWidget;

namespace corvane::ui {

// Scrolls a page (a scroll area) so that the control that takes the keyboard on it shows: the
// scroll area itself follows only a Tab pressed on the page, while the keyboard also comes from
// outside it (Tab from the sidebar onto a page left scrolled down) and from the program (a part
// that puts the keyboard back after a change). A control near enough to the page's top shows
// with the page's start above it, its title. Nothing moves for a control that is in view already,
// for one the user clicks (it stays under the pointer), or when the window comes back to the
// front with its keyboard where it was; a widget that holds the focus for a control being
// disabled (no Tab stop) is no control to show. It watches the application's focus events for as
// long as it lives; the page outlives it.
class ScrollsToFocus final : public QObject {
public:
    // `margin`: how much of the page is kept in view above and below the control.
    ScrollsToFocus(QScrollArea& page, int margin);
    ~ScrollsToFocus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(QWidget& focused);

    QScrollArea& page_;
    int margin_;
};

} // namespace corvane::ui
