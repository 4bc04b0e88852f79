#include "app/ui/CountdownPanelView.hpp"

#include "app/ui/CountdownPanelRing.hpp"
#include "app/ui/CountdownText.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/CommandLineText.hpp"
#include "app/ui/kit/LayoutSettling.hpp"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QString>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <utility>

namespace corvane::ui {
namespace {

constexpr int edgeWidth = 1; // the thin edge painted around the panel
constexpr int panelPadding = 12;
constexpr int rowSpacing = 8;
constexpr int commandSpacing = rowSpacing / 2; // between a row's head and its command

} // namespace

// One prompt: its head (ring, texts and Cancel side by side, the ring and Cancel beside the first
// line whatever the texts' length) and under it the whole command across the row, in the room the
// panel gives it. A row belongs to one prompt for its life.
class CountdownPanelView::Row final : public QWidget {
public:
    Row(const PromptID& id, const Cancel& cancel, QWidget* parent)
        : QWidget(parent)
        , id_(id) {
        layout_.setContentsMargins(0, 0, 0, 0);
        layout_.setSpacing(commandSpacing);
        headLayout_.setContentsMargins(0, 0, 0, 0);
        headLayout_.setHorizontalSpacing(rowSpacing);
        textsLayout_.setContentsMargins(0, 0, 0, 0);
        textsLayout_.setSpacing(1);
        textsLayout_.addWidget(&summary_);
        textsLayout_.addWidget(&label_);
        headLayout_.addWidget(&ring_, 0, 0, Qt::AlignTop);
        headLayout_.addWidget(&texts_, 0, 1, Qt::AlignTop);
        headLayout_.addWidget(&cancel_, 0, 2, Qt::AlignTop);
        headLayout_.setColumnStretch(1, 1);
        layout_.addWidget(&head_);
        layout_.addWidget(&command_);

        QFont caption = label_.font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label_.setFont(caption);
        showAsSecondaryText(label_);

        // For reading only: the panel never takes the keyboard, and a drag on the command moves
        // the panel as a drag on its background does. Its scroll bar and the wheel read it.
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

    // The height of the row without its command, at the width.
    int headHeight(int width) const { return head_.heightForWidth(width); }
    // The height the whole command needs at the width; none for a row without one.
    std::optional<int> commandHeight(int width) const {
        if (command_.isHidden())
            return std::nullopt;
        return command_.heightForWidth(width);
    }
    void setCommandRoom(int height) { command_.setRoom(height); }

private:
    PromptID id_;
    QVBoxLayout layout_{this};
    QWidget head_;
    QGridLayout headLayout_{&head_};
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

    // The scroll bar takes the room of the rows' right margin, which is kept as wide as the bar:
    // the rows keep their width whether they scroll or not, so that no row's Cancel moves aside
    // when another row makes the panel scroll.
    const int padding = panelPadding - edgeWidth;
    const int bar = scroll_.verticalScrollBar()->sizeHint().width();
    const int right = std::max(padding, bar);
    layout_.setContentsMargins(padding, padding, right, padding);
    // Measured as the rows read now, and then with the rooms just given, not at the next turn of
    // the event loop.
    settleLayouts(content_);
    shareRoom(panelWidth - 2 * edgeWidth - padding - right);
    settleLayouts(content_);
    // As tall as the rows at the panel's width, up to the maximum height. Past it they scroll,
    // and the scroll bar is there exactly while they do: only where even the rows' heads and the
    // fewest lines of their commands need more.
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

// The room the panel has besides its rows' heads goes to their commands, so that the heads (the
// ring, the texts and Cancel) stay in view however long the commands: a command that needs less
// than an equal share of it takes what it needs, and the longer ones share the rest equally.
void CountdownPanelView::shareRoom(int rowWidth) {
    const int padding = panelPadding - edgeWidth;
    int room =
        maximumHeight() - 2 * edgeWidth - 2 * padding - rowSpacing * (static_cast<int>(rows_.size()) - 1);
    std::vector<std::pair<int, Row*>> commands;
    for (const auto& row : rows_) {
        room -= row->headHeight(rowWidth);
        if (const std::optional<int> needed = row->commandHeight(rowWidth)) {
            room -= commandSpacing;
            commands.emplace_back(*needed, row.get());
        }
    }
    std::ranges::sort(commands, {}, [](const auto& command) { return command.first; });
    auto sharing = static_cast<int>(commands.size());
    for (const auto& [needed, row] : commands) {
        const int given = std::min(needed, std::max(room, 0) / sharing--);
        row->setCommandRoom(given);
        room -= given;
    }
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
