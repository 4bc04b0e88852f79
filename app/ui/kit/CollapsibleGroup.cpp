#include "app/ui/kit/CollapsibleGroup.hpp"

#include "app/ui/kit/DesignFonts.hpp"

#include <QSignalBlocker>

namespace corvane::ui {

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
        showExpansion();
        if (toggled_)
            toggled_(expanded);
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

void CollapsibleGroup::showExpansion() {
    header_.setArrowType(isExpanded() ? Qt::DownArrow : Qt::RightArrow);
    content_->setVisible(isExpanded());
}

} // namespace corvane::ui
