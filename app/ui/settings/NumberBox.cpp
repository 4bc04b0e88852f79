#include "app/ui/settings/NumberBox.hpp"

#include "app/presentation/settings/SettingsLook.hpp"
#include "app/ui/settings/SettingsText.hpp"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLatin1Char>
#include <QLineEdit>
#include <QLocale>
#include <QSignalBlocker>
#include <algorithm>

namespace corvane::ui {

NumberBoxField::NumberBoxField(QWidget* parent)
    : QSpinBox(parent) {
    // The box widens for a longer text as it is typed, and narrows again once it shows less.
    QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this] { updateGeometry(); });
}

QMetaObject::Connection NumberBoxField::onTyped(const std::function<void()>& typed) {
    return QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [typed] { typed(); });
}

bool NumberBoxField::typing() const {
    return hasFocus() && holdsTypedText();
}

bool NumberBoxField::holdsTypedText() const {
    return text() != prefix() + textFromValue(value()) + suffix();
}

QValidator::State NumberBoxField::validate(QString& text, int& position) const {
    const QValidator::State state = QSpinBox::validate(text, position);
    if (state != QValidator::Invalid)
        return state;
    // The spin box drops a keystroke that takes the number past its maximum: a whole number is
    // taken in full, for its commit to say that it lies outside the range.
    const qsizetype around = prefix().size() + suffix().size();
    if (text.size() < around || !text.startsWith(prefix()) || !text.endsWith(suffix()))
        return state;
    bool whole = false;
    (void)locale().toLongLong(text.mid(prefix().size(), text.size() - around).trimmed(), &whole);
    return whole ? QValidator::Intermediate : state;
}

QSize NumberBoxField::sizeHint() const {
    QSize hint = QSpinBox::sizeHint();
    // The spin box measures the texts of its minimum and its maximum, each with the prefix, the
    // suffix and a space; the text shown gets the same measure.
    const QFontMetrics metrics = fontMetrics();
    const auto measured = [&](const QString& number) {
        return metrics.horizontalAdvance(prefix() + number + suffix() + QLatin1Char(' '));
    };
    const int ranged = std::max(measured(textFromValue(minimum())), measured(textFromValue(maximum())));
    const int shown = metrics.horizontalAdvance(text() + QLatin1Char(' '));
    hint.rwidth() += std::max(0, shown - ranged);
    return hint;
}

void NumberBoxField::judgeTypedText() {
    // Called while the focus leaves too, when the box has no longer got it.
    if (!holdsTypedText() || !committed_)
        return;
    QString shown = text();
    int position = 0;
    const bool acceptable = QSpinBox::validate(shown, position) == QValidator::Acceptable;
    const QString typed = cleanText();
    committed_(acceptable ? nullptr : &typed);
}

void NumberBoxField::stepBy(int steps) {
    judgeTypedText();
    QSpinBox::stepBy(steps);
}

void NumberBoxField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        judgeTypedText();
    QSpinBox::keyPressEvent(event);
}

void NumberBoxField::focusOutEvent(QFocusEvent* event) {
    judgeTypedText();
    QSpinBox::focusOutEvent(event);
}

NumberBox::NumberBox(int minimum, int maximum, QWidget* parent)
    : QWidget(parent) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(2);
    // The box keeps its own width at the leading edge; the sentence wraps in the row's.
    layout_.addWidget(&field_, 0, Qt::AlignLeft);
    layout_.addWidget(&refusal_);
    // The values typed in are committed, and nothing while they are typed.
    field_.setKeyboardTracking(false);
    field_.setRange(minimum, maximum);
    // The sentence takes room kept for it: what lies below the box stays where it is.
    showCaption(refusal_, QString(), SettingsTone::orange);
    refusal_.hide();
    field_.onTypedCommit([this](const QString* refused) {
        if (refused)
            refuse(*refused);
        else
            refusal_.hide();
    });
}

QMetaObject::Connection NumberBox::onCommit(const std::function<void(int)>& commit) {
    // Without keyboard tracking the spin box tells of a value only when it is committed or
    // stepped; showValue() tells of none.
    return QObject::connect(&field_, &QSpinBox::valueChanged, this, [this, commit](int value) {
        refusal_.hide();
        commit(value);
    });
}

void NumberBox::showValue(std::int64_t value) {
    if (field_.typing())
        return;
    const QSignalBlocker quiet(field_);
    field_.setValue(static_cast<int>(std::clamp<std::int64_t>(value, field_.minimum(), field_.maximum())));
}

void NumberBox::refuse(const QString& typed) {
    const QString range = "Use a whole number from " + field_.numberText(field_.minimum()) + " to " +
                          field_.numberText(field_.maximum());
    showCaption(refusal_,
                range + (typed.isEmpty() ? "; nothing was saved." : "; " + typed + " was not saved."),
                SettingsTone::orange);
    refusal_.show();
}

} // namespace corvane::ui
