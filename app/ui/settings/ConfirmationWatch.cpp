/*
 * Calls one withdraw callback whenever the user acts on a followed control or the owner reports a
 * refused value.
 */
#include "app/ui/settings/ConfirmationWatch.hpp"

#include "app/ui/settings/NumberBox.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QObject>
#include <utility>

namespace corvane::ui {

ConfirmationWatch::ConfirmationWatch(std::function<void()> withdraw)
    : withdraw_(std::move(withdraw)) {}

ConfirmationWatch::~ConfirmationWatch() {
    // The handlers capture this watch but are tied to the controls, which may outlive it, so they
    // are cut here. Disconnecting one whose control has already gone does nothing.
    for (const QMetaObject::Connection& connection : connections_)
        QObject::disconnect(connection);
}

void ConfirmationWatch::follow(QLineEdit& field) {
    // The user's own changes of the text, not those of the page showing a value.
    connections_.push_back(QObject::connect(&field, &QLineEdit::textEdited, &field, [this] { withdraw_(); }));
}

void ConfirmationWatch::follow(NumberBox& box) {
    connections_.push_back(box.field().onTyped([this] { withdraw_(); }));
}

void ConfirmationWatch::follow(QAbstractButton& button) {
    // `clicked` is not emitted by setChecked(), so a page that shows a saved state withdraws
    // nothing.
    connections_.push_back(
        QObject::connect(&button, &QAbstractButton::clicked, &button, [this] { withdraw_(); }));
}

void ConfirmationWatch::refused() {
    withdraw_();
}

} // namespace corvane::ui
