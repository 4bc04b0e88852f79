#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class QTextLayout;

namespace corvane::ui {

// A small capsule with a short status text ("Installed", "Needs review") in the colour of its
// style, in the shade that reads on it, over a faint fill of the style's hue (a rounded rectangle once the
// text takes more than one line). The text is shown as plain text, verbatim, and a text too long for the
// width wraps onto further centred lines instead of being cut: the badge wants the height its lines need, and
// takes any width it is given.
class StatusBadge final : public QWidget {
public:
    enum class Style { accent, success, warning, error, secondary };

    // How opaque the fill is next to the text colour.
    static constexpr double backgroundOpacity = 0.12;

    StatusBadge(const QString& text, Style style, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    Style style() const { return style_; }
    void setStyle(Style style);
    // From now on the badge wants the room of the longest text it has shown, so that a status
    // that shortens (going "Off") leaves the controls below it where they are; a shorter text is
    // drawn in its own capsule at the badge's trailing edge.
    void keepRoomOfEarlierTexts();

    // The style's colours in the palette's theme: the text's, at 4.5:1 against the fill drawn on
    // the window or on a card, and the fill's.
    static QColor foregroundColor(Style style, const QPalette& palette);
    static QColor backgroundColor(Style style, const QPalette& palette);
    // The style's own colour, which the fill fades and the text darkens or lightens.
    static QColor hue(Style style, const QPalette& palette);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The small semibold text style, relative to the font the badge inherits.
    QFont textFont() const;
    // Lays the text out in centred lines at most `width` wide; returns their height.
    qreal layOut(QTextLayout& layout, qreal width) const { return layOut(layout, text_, width); }
    qreal layOut(QTextLayout& layout, const QString& text, qreal width) const;
    // The width of the text on one line.
    qreal naturalWidth(const QString& text) const;

    QString text_;
    Style style_;
    bool keepsRoom_ = false;
    std::vector<QString> earlierTexts_; // shown since keepRoomOfEarlierTexts(), each once
};

} // namespace corvane::ui
