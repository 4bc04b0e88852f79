#include "app/ui/CountdownPanelView.hpp"

#include "app/ui/CountdownPanelRing.hpp"
#include "app/ui/CountdownPanelText.hpp"
#include "app/ui/SecondaryText.hpp"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <algorithm>

namespace corvane::ui {
namespace {

constexpr int panelPadding = 12;
constexpr int rowSpacing = 8;

} // namespace

// One prompt: ring, texts and Cancel side by side. A row belongs to one prompt for its life.
class CountdownPanelView::Row final : public QWidget {
public:
    Row(const PromptID& id, const Cancel& cancel, QWidget* parent)
        : QWidget(parent)
        , id_(id) {
        layout_.setContentsMargins(0, 0, 0, 0);
        layout_.setHorizontalSpacing(rowSpacing);
        layout_.setVerticalSpacing(1);
        layout_.addWidget(&ring_, 0, 0, 2, 1, Qt::AlignVCenter);
        layout_.addWidget(&summary_, 0, 1);
        layout_.addWidget(&label_, 1, 1);
        layout_.addWidget(&cancel_, 0, 2, 2, 1, Qt::AlignVCenter);
        layout_.setColumnStretch(1, 1);

        QFont caption = label_.font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label_.setFont(caption);
        showAsSecondaryText(label_);

        cancel_.setObjectName("panel.cancel");
        cancel_.setFocusPolicy(Qt::NoFocus);
        QObject::connect(&cancel_, &QPushButton::clicked, [this, cancel] { cancel(id_); });
    }

    const PromptID& id() const { return id_; }

    void display(const CountdownPanelRow& row) {
        summary_.setText(QString::fromStdString(row.summary));
        label_.setText(QString::fromStdString(row.caption()));
        ring_.setVisible(row.ring.has_value());
        if (row.ring)
            ring_.setRing(*row.ring);
    }

private:
    PromptID id_;
    QGridLayout layout_{this};
    CountdownPanelRing ring_;
    // Two lines of the summary and one of the caption, whatever their texts: the row, and its
    // Cancel under the pointer, keep their place.
    CountdownPanelText summary_{2};
    CountdownPanelText label_{1};
    QPushButton cancel_{"Cancel"};
};

CountdownPanelView::CountdownPanelView(Cancel cancel, QWidget* parent)
    : QWidget(parent)
    , cancel_(std::move(cancel)) {
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    layout_.setContentsMargins(panelPadding, panelPadding, panelPadding, panelPadding);
    layout_.setSpacing(rowSpacing);
    setLayout(&layout_);
}

CountdownPanelView::~CountdownPanelView() = default;

void CountdownPanelView::setRows(const std::vector<CountdownPanelRow>& rows) {
    std::vector<std::unique_ptr<Row>> next;
    for (const CountdownPanelRow& row : rows) {
        const auto kept =
            std::ranges::find_if(rows_, [&](const auto& widget) { return widget && widget->id() == row.id; });
        next.push_back(kept != rows_.end() ? std::move(*kept) : std::make_unique<Row>(row.id, cancel_, this));
        next.back()->display(row);
    }
    // The rows of prompts that are gone leave the layout as they are destroyed.
    rows_ = std::move(next);

    for (int index = 0; index < static_cast<int>(rows_.size()); ++index) {
        Row* row = rows_[static_cast<std::size_t>(index)].get();
        if (layout_.indexOf(row) != index) {
            layout_.removeWidget(row);
            layout_.insertWidget(index, row);
        }
        row->setVisible(true);
    }

    layout_.activate();
    resize(panelWidth, layout_.totalSizeHint().height());
}

void CountdownPanelView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && windowHandle() != nullptr)
        windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void CountdownPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace corvane::ui
