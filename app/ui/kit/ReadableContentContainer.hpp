#pragma once

#include "kit/layout/ReadableContentLayout.hpp"

#include <QWidget>
#include <memory>
#include <optional>

namespace corvane::ui {

class ReadableContentContainerLayout;

// Keeps its content at a readable width: padded on the left and right, at most `maximumWidth`
// wide and centred in the width it is given, at the top (see ReadableContentLayout). Within that
// width, content that can grow across fills it; other content keeps its preferred width and is
// placed by the horizontal part of `alignment`. Content that can grow downwards takes the whole
// height.
class ReadableContentContainer final : public QWidget {
public:
    // Without a padding, the size class decides; the desktop has none unless one is set.
    ReadableContentContainer(std::unique_ptr<QWidget> content,
                             double maximumWidth = DesignTokens::Layout::readableContentMaxWidth,
                             std::optional<double> horizontalPadding = std::nullopt,
                             Qt::Alignment alignment = Qt::AlignHCenter, QWidget* parent = nullptr);
    ~ReadableContentContainer() override;

    void setSizeClass(std::optional<SizeClass> sizeClass);
    QWidget& content() const { return *content_; }

private:
    QWidget* content_; // owned as a child
    std::unique_ptr<ReadableContentContainerLayout> layout_;
};

} // namespace corvane::ui
