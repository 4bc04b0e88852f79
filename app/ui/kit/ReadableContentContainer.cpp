/*
 * Holds one content widget in the frame that ReadableContentLayout computes from the available
 * bounds and the size class. A private layout does the work: heightForWidth() and setGeometry()
 * both measure the content through contentSize(), so the two agree on its height at a width. A new
 * size class is handed to that layout, which invalidates itself to be measured and placed again.
 */
#include "app/ui/kit/ReadableContentContainer.hpp"

#include "app/ui/kit/ItemListLayout.hpp"

#include <QStyle>
#include <algorithm>
#include <cmath>

namespace corvane::ui {

// Places the one content item in the readable frame.
class ReadableContentContainerLayout final : public ItemListLayout {
public:
    // Only the horizontal part of the alignment is kept, as setGeometry() adds the top alignment
    // itself.
    ReadableContentContainerLayout(ReadableContentLayout rules, Qt::Alignment alignment, QWidget* parent)
        : ItemListLayout(parent)
        , rules_(rules)
        , alignment_(alignment & Qt::AlignHorizontal_Mask) {
        // The room at the sides comes from the rules' padding, and setGeometry() uses the whole
        // rectangle without taking margins off.
        setContentsMargins(0, 0, 0, 0);
    }

    void setSizeClass(std::optional<SizeClass> sizeClass) {
        sizeClass_ = sizeClass;
        invalidate();
    }

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override {
        const auto items = shownItems();
        return !items.empty() && items.front()->hasHeightForWidth();
    }
    int heightForWidth(int width) const override {
        const auto items = shownItems();
        if (items.empty())
            return 0;
        // A height of 0 will do for the bounds, since contentSize() reads only the frame's width.
        return contentSize(*items.front(), LayoutRect{0, 0, static_cast<double>(width), 0}).height();
    }
    QSize sizeHint() const override { return paddedSize(&QLayoutItem::sizeHint); }
    QSize minimumSize() const override { return paddedSize(&QLayoutItem::minimumSize); }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        const auto items = shownItems();
        if (items.empty())
            return;
        QLayoutItem& content = *items.front();
        const QRect frame = toRect(rules_.contentFrame(toLayoutRect(rect), sizeClass_));
        const QSize size = contentSize(content, toLayoutRect(rect));
        // Content that can grow down fills the frame; any other keeps its measured height and sits
        // at the top.
        const int height = content.expandingDirections() & Qt::Vertical ? frame.height() : size.height();
        content.setGeometry(QStyle::alignedRect(Qt::LeftToRight, alignment_ | Qt::AlignTop,
                                                QSize(size.width(), height), frame));
    }

private:
    // The content's size in the frame that `bounds` give: across, the whole frame or its
    // preferred width within it; down, its height at that width.
    QSize contentSize(QLayoutItem& content, const LayoutRect& bounds) const {
        const LayoutRect frame = rules_.contentFrame(bounds, sizeClass_);
        const LayoutChild child = layoutChildren({&content}).front();
        const LayoutSize size = child(frame.width);
        // The child may answer more than the frame when its minimum is wider, so the width is cut
        // back: a minimum of 340 in a frame of 300 gives 300, with the height measured at 340.
        return QSize(static_cast<int>(std::min(size.width, frame.width)),
                     static_cast<int>(std::ceil(size.height)));
    }

    QSize paddedSize(QSize (QLayoutItem::*measure)() const) const {
        const auto items = shownItems();
        const QSize size = items.empty() ? QSize(0, 0) : (items.front()->*measure)();
        const int padding = static_cast<int>(std::ceil(rules_.padding(sizeClass_)));
        // The width limit applies to the content before the padding is added: with a maximum of
        // 600 and a padding of 16, a content width of 900 gives 632 and one of 200 gives 232.
        return QSize(std::min(size.width(), static_cast<int>(rules_.maximumWidth)) + 2 * padding,
                     size.height());
    }

    ReadableContentLayout rules_;
    Qt::Alignment alignment_;
    std::optional<SizeClass> sizeClass_;
};

ReadableContentContainer::ReadableContentContainer(std::unique_ptr<QWidget> content, double maximumWidth,
                                                   std::optional<double> horizontalPadding,
                                                   Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent)
    , content_(content.get())
    , layout_(std::make_unique<ReadableContentContainerLayout>(
          ReadableContentLayout{.maximumWidth = maximumWidth, .horizontalPadding = horizontalPadding},
          alignment, this)) {
    // The container becomes the content's parent, and so its owner.
    layout_->addWidget(content.release());
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Asked after the content is added, since an empty layout answers false. The answer is taken
    // once, so the policy does not follow content that changes this later.
    policy.setHeightForWidth(layout_->hasHeightForWidth());
    setSizePolicy(policy);
}

ReadableContentContainer::~ReadableContentContainer() = default;

void ReadableContentContainer::setSizeClass(std::optional<SizeClass> sizeClass) {
    layout_->setSizeClass(sizeClass);
}

} // namespace corvane::ui
