#include "app/ui/kit/CollapsibleGroup.hpp"

#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/LayoutSettling.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>

namespace corvane::ui {
namespace {

// The scrolled page the widget is shown in, none outside one.
QScrollArea* enclosingPage(QWidget& widget) {
    for (QWidget* ancestor = widget.parentWidget(); ancestor != nullptr;
         ancestor = ancestor->parentWidget()) {
        if (auto* page = qobject_cast<QScrollArea*>(ancestor); page && page->widget())
            return page;
    }
    return nullptr;
}

} // namespace

CollapsibleGroup::CollapsibleGroup(const QString& title, std::unique_ptr<QWidget> content, QWidget* parent)
    : QWidget(parent)
    , content_(std::move(content)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(8);
    setTitle(title);
    header_.setCheckable(true);
    header_.setAutoRaise(true);
    header_.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_.setFont(DesignFonts::headline(font()));
    layout_.addWidget(&header_, 0, Qt::AlignLeft);
    layout_.addWidget(content_.get());
    // `clicked` comes only from the user's presses, never from setExpanded.
    QObject::connect(&header_, &QToolButton::clicked, this, [this](bool expanded) {
        // Where the header is in the page's view before anything moves: the layouts settle later.
        const QPointer<QScrollArea> page = enclosingPage(*this);
        const int top = page ? header_.mapTo(page->viewport(), QPoint(0, 0)).y() : 0;
        showExpansion();
        // The owner may rebuild what holds the group when it hears of the press.
        const QPointer<CollapsibleGroup> alive(this);
        togglingByPress_ = true;
        if (toggled_)
            toggled_(expanded);
        if (!alive)
            return;
        togglingByPress_ = false;
        if (page)
            keepHeaderAt(*page, top);
    });
    showExpansion();
}

void CollapsibleGroup::setTitle(const QString& title) {
    header_.setTitle(title);
}

void CollapsibleGroup::setExpanded(bool expanded) {
    const QSignalBlocker quiet(header_);
    header_.setChecked(expanded);
    showExpansion();
}

bool CollapsibleGroup::isNested() const {
    for (const QWidget* ancestor = parentWidget(); ancestor != nullptr; ancestor = ancestor->parentWidget()) {
        if (dynamic_cast<const CollapsibleGroup*>(ancestor) != nullptr)
            return true;
    }
    return false;
}

void CollapsibleGroup::showEvent(QShowEvent* event) {
    // Where the group sits is settled once it is shown; it may have moved since.
    layout_.setContentsMargins(isNested() ? nestedIndent : 0, 0, 0, 0);
    QWidget::showEvent(event);
}

void CollapsibleGroup::keepHeaderAt(QScrollArea& page, int top) {
    // What the press opened and closed (this group, and any that its owner opened or closed with
    // it) is laid out now, and the page's scroll range follows, so the header's new place is final.
    settleLayouts(*page.widget());
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(&page, &request);
    QScrollBar& bar = *page.verticalScrollBar();
    bar.setValue(bar.value() + header_.mapTo(page.viewport(), QPoint(0, 0)).y() - top);
}

void CollapsibleGroup::showExpansion() {
    header_.setArrowType(isExpanded() ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(isExpanded());
}

} // namespace corvane::ui
