#pragma once

#include "app/ui/kit/GroupHeaderButton.hpp"

#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>

class QScrollArea;

namespace corvane::ui {

// A titled group whose content folds away: a header with a disclosure arrow that the user
// presses to show or hide the content (its title cut to the group's width where it must be). Its owner may
// decide the expansion (setExpanded) and hears of the user's presses through `onToggled`. A group inside
// another group's content is indented, header and all, so that it reads as part of that group rather than
// beside it. In a scrolled page, the header that was pressed stays where it was on the screen, whatever
// the press opened and closed above it: the page scrolls by as much as the header would have moved.
class CollapsibleGroup final : public QWidget {
public:
    // How far a group inside another group is indented.
    static constexpr int nestedIndent = 20;

    CollapsibleGroup(const QString& title, std::unique_ptr<QWidget> content, QWidget* parent = nullptr);

    bool isExpanded() const { return header_.isChecked(); }
    // The title as shown: an ampersand in it is shown as itself, never as a shortcut mark.
    void setTitle(const QString& title);
    // Shows or hides the content without telling `onToggled`.
    void setExpanded(bool expanded);
    // Called with the new state after each press of the header.
    void onToggled(std::function<void(bool)> toggled) { toggled_ = std::move(toggled); }
    // Whether `onToggled` is being told of a press now: what it sets off comes from the header.
    bool isTogglingByPress() const { return togglingByPress_; }

    QWidget& content() const { return *content_; }
    QToolButton& header() { return header_; }
    // Another group holds this one.
    bool isNested() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showExpansion();
    // Scrolls the page that holds the group so that the header is `top` below the top of the
    // page's view again, once what the press changed is laid out.
    void keepHeaderAt(QScrollArea& page, int top);

    QVBoxLayout layout_{this};
    GroupHeaderButton header_;
    std::unique_ptr<QWidget> content_;
    std::function<void(bool)> toggled_;
    bool togglingByPress_ = false;
};

} // namespace corvane::ui
