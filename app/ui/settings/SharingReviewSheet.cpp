/*
 * Lays out a review dialog and refills it in place. The constructor builds the fixed labels, the
 * list and the buttons once, then hands the texts to setReview(), which can be called again while
 * the dialog is up. Pressing apply and rejecting the dialog each run the caller's callback; no
 * policy is changed here.
 */
#include "app/ui/settings/SharingReviewSheet.hpp"

#include "app/ui/PageHeading.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

#include <initializer_list>

namespace corvane::ui {
namespace {

constexpr int spacing = 14;
constexpr int margin = 24;

// Project names, paths and connection names come from outside: plain text, wrapped.
void prepareLine(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setAlignment(Qt::AlignLeading | Qt::AlignTop);
}

} // namespace

SharingReviewSheet::SharingReviewSheet(const RoutingPolicyReview::Sharing& review,
                                       std::function<void()> apply, std::function<void()> cancel,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName("sharingReview");
    setWindowTitle(qText(RoutingPolicyReview::sharingTitle));
    setMinimumWidth(minimumWidth);
    layout_.setContentsMargins(margin, margin, margin, margin);
    layout_.setSpacing(spacing);
    for (QLabel* label : {&title_, &name_, &workspace_, &boundary_, &recovery_})
        prepareLine(*label);
    styleAsPageTitle(title_, qText(RoutingPolicyReview::sharingTitle));
    workspace_.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    connectionLines_.setContentsMargins(0, 0, 0, 0);
    connectionLines_.setSpacing(spacing);
    // The order here is the reading order. connectionList_ is a single item, so lines added to it
    // later stay between the boundary and the recovery text.
    for (QWidget* item : std::initializer_list<QWidget*>{&title_, &name_, &workspace_, &boundary_,
                                                         &connectionList_, &recovery_})
        layout_.addWidget(item);

    applyButton().setObjectName("sharingReview.apply");
    layout_.addWidget(&buttons_);

    QObject::connect(&applyButton(), &QPushButton::clicked, this, [apply = std::move(apply)] { apply(); });
    // Cancel, Escape and closing the sheet all end the review without sending anything.
    QObject::connect(this, &QDialog::rejected, this, [cancel = std::move(cancel)] { cancel(); });
    // setReview() computes the height from the current width, so the ideal width has to be set
    // first.
    resize(idealWidth, height());
    setReview(review);
}

void SharingReviewSheet::setReview(const RoutingPolicyReview::Sharing& review) {
    name_.setText(qText(review.name));
    workspace_.setText(qText(review.workspace));
    boundary_.setText(qText(review.boundary));
    // The labels are owned by connections_, and deleting a QWidget takes it out of its parent and
    // layout, so clearing the vector also empties the list on screen.
    connections_.clear();
    for (const std::string& line : review.connections) {
        auto label = std::make_unique<QLabel>(qText(line));
        prepareLine(*label);
        label->setFont(DesignFonts::caption2(font()));
        connectionLines_.addWidget(label.get());
        connections_.push_back(std::move(label));
    }
    // A hidden widget takes no room in a layout, so without connections the gap between boundary
    // and recovery is 14 pixels, not 28.
    connectionList_.setVisible(!connections_.empty());
    recovery_.setText(qText(review.recovery));
    // The sheet takes the height its lines need at its width, also while it is up.
    layout_.activate();
    resize(width(), heightForWidth(width()));
}

// The pointers are borrowed: the next setReview() deletes these labels.
std::vector<const QLabel*> SharingReviewSheet::connections() const {
    std::vector<const QLabel*> lines;
    for (const auto& label : connections_)
        lines.push_back(label.get());
    return lines;
}

} // namespace corvane::ui
