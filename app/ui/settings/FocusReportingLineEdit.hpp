#pragma once

#include <QLineEdit>
#include <functional>

namespace corvane::ui {

// A text field that tells its owner when it gains and loses keyboard focus, for edits that are
// saved when the user leaves the field.
class FocusReportingLineEdit final : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

    // Called with true when the field gains keyboard focus, false when it loses it.
    void onFocusChanged(std::function<void(bool)> changed) { changed_ = std::move(changed); }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::function<void(bool)> changed_;
};

} // namespace corvane::ui
