#pragma once

#include "app/ui/kit/ItemListLayout.hpp"
#include "kit/layout/FlowRowLayout.hpp"

namespace corvane::ui {

// A layout that puts its widgets side by side and wraps them onto further lines like words in a
// paragraph (see FlowRowLayout), `spacing` apart across and down. Its height follows its width.
class FlowRow final : public ItemListLayout {
public:
    explicit FlowRow(int spacing, QWidget* parent = nullptr);
    ~FlowRow() override;

    int spacing() const override;
    void setSpacing(int spacing) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Everything on one line.
    QSize sizeHint() const override;
    // As narrow as the widest widget can become.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    FlowRowLayout layout_;
};

} // namespace corvane::ui
