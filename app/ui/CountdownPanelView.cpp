#include "app/ui/CountdownPanelView.hpp"

#include "app/ui/CountdownPanelRing.hpp"
#include "app/ui/CountdownText.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/CommandLineText.hpp"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QWindow>
#include <algorithm>

namespace corvane::ui {
namespace {

constexpr int edgeWidth = 1; // the thin edge painted around the panel
constexpr int panelPadding = 12;
constexpr int rowSpacing = 8;

} // namespace

// One prompt: ring, texts and Cancel side by side, the ring and Cancel beside the first line
// whatever the texts' length, and under them the whole command across the row. A row belongs to
// one prompt for its life.
class CountdownPanelView::Row final : public QWidget {
public:
    Row(const PromptID& id, const Cancel& cancel, QWidget* parent)
        : QWidget(parent)
        , id_(id) {
        layout_.setContentsMargins(0, 0, 0, 0);
        layout_.setHorizontalSpacing(rowSpacing);
        layout_.setVerticalSpacing(rowSpacing / 2);
        textsLayout_.setContentsMargins(0, 0, 0, 0);
        textsLayout_.setSpacing(1);
        textsLayout_.addWidget(&summary_);
        textsLayout_.addWidget(&label_);
        layout_.addWidget(&ring_, 0, 0, Qt::AlignTop);
        layout_.addWidget(&texts_, 0, 1, Qt::AlignTop);
        layout_.addWidget(&cancel_, 0, 2, Qt::AlignTop);
        layout_.addWidget(&command_, 1, 0, 1, 3);
        layout_.setColumnStretch(1, 1);

        QFont caption = label_.font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label_.setFont(caption);
        showAsSecondaryText(label_);

        // For reading only: the panel never takes the keyboard, and a drag on the command moves
        // the panel as a drag on its background does.
        command_.setAccessibleName(QStringLiteral("Whole command"));
        command_.setFocusPolicy(Qt::NoFocus);
        command_.setTextInteractionFlags(Qt::NoTextInteraction);
        command_.hide();

        cancel_.setObjectName("panel.cancel");
        cancel_.setFocusPolicy(Qt::NoFocus);
        QObject::connect(&cancel_, &QPushButton::clicked, [this, cancel] { cancel(id_); });
    }

    const PromptID& id() const { return id_; }

    void display(const CountdownPanelRow& row) {
        summary_.setText(QString::fromStdString(row.summary));
        label_.setText(QString::fromStdString(row.caption()));
        const QString command = QString::fromStdString(row.wholeCommand);
        // Laid out again only when it changes, not at every second of the countdown.
        if (command != command_.command())
            command_.setCommand(command);
        command_.setVisible(!command.isEmpty());
        ring_.setVisible(row.ring.has_value());
        if (row.ring)
            ring_.setRing(*row.ring);
    }

private:
    PromptID id_;
    QGridLayout layout_{this};
    CountdownPanelRing ring_;
    QWidget texts_;
    QVBoxLayout textsLayout_{&texts_};
    CountdownText summary_;
    CountdownText label_;
    CommandLineText command_;
    QPushButton cancel_{"Cancel"};
};

CountdownPanelView::CountdownPanelView(Cancel cancel, QWidget* parent)
    : QWidget(parent)
    , cancel_(std::move(cancel)) {
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    frame_.setContentsMargins(edgeWidth, edgeWidth, edgeWidth, edgeWidth);
    frame_.setSpacing(0);
    setLayout(&frame_);

    layout_.setSpacing(rowSpacing);
    layout_.addStretch(1);
    scroll_.setFrameShape(QFrame::NoFrame);
    scroll_.setFocusPolicy(Qt::NoFocus);
    scroll_.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_.setWidgetResizable(true);
    scroll_.setWidget(&content_);
    frame_.addWidget(&scroll_);
}

CountdownPanelView::~CountdownPanelView() = default;

void CountdownPanelView::setRows(const std::vector<CountdownPanelRow>& rows) {
    std::vector<std::unique_ptr<Row>> next;
    for (const CountdownPanelRow& row : rows) {
        const auto kept =
            std::ranges::find_if(rows_, [&](const auto& widget) { return widget && widget->id() == row.id; });
        next.push_back(kept != rows_.end() ? std::move(*kept)
                                           : std::make_unique<Row>(row.id, cancel_, &content_));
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

    // As tall as the rows at the panel's width; past the maximum height they scroll. The scroll
    // bar is there exactly while they do, and takes the room of the rows' right margin, which is
    // kept as wide as the bar: the rows keep their width whether they scroll or not, so that no
    // row's Cancel moves aside when another row makes the panel scroll.
    const int padding = panelPadding - edgeWidth;
    const int bar = scroll_.verticalScrollBar()->sizeHint().width();
    const int right = std::max(padding, bar);
    layout_.setContentsMargins(padding, padding, right, padding);
    layout_.activate();
    const int inner = panelWidth - 2 * edgeWidth;
    const int wanted =
        (content_.hasHeightForWidth() ? content_.heightForWidth(inner) : content_.sizeHint().height()) +
        2 * edgeWidth;
    const bool fits = wanted <= maximumHeight();
    if (!fits)
        layout_.setContentsMargins(padding, padding, right - bar, padding);
    scroll_.setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    resize(panelWidth, std::min(wanted, maximumHeight()));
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
