#pragma once

#include "app/settings/RoutingPolicyReview.hpp"
#include "app/ui/settings/ReviewSheetButtons.hpp"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

namespace corvane::ui {

// The review of a project's workspace sharing before it is saved: the project's name and
// workspace, the connections it allows (or the organization boundary), what happens to existing
// requests, then "Cancel" (also Escape, or closing the sheet) and "Apply reviewed sharing" (also
// Return).
class SharingReviewSheet final : public QDialog {
public:
    static constexpr int minimumWidth = 440;
    static constexpr int idealWidth = 520;

    SharingReviewSheet(const RoutingPolicyReview::Sharing& review, std::function<void()> apply,
                       std::function<void()> cancel, QWidget* parent = nullptr);

    // Shows the review afresh, for a project or accounts that changed while the sheet is up.
    void setReview(const RoutingPolicyReview::Sharing& review);

    const QLabel& title() const { return title_; }
    const QLabel& name() const { return name_; }
    const QLabel& workspace() const { return workspace_; }
    const QLabel& boundary() const { return boundary_; }
    // One line per allowed connection, in the policy's order.
    std::vector<const QLabel*> connections() const;
    const QLabel& recovery() const { return recovery_; }
    QPushButton& cancelButton() { return buttons_.cancel(); }
    QPushButton& applyButton() { return buttons_.action(); }

private:
    QVBoxLayout layout_{this};
    QLabel title_;
    QLabel name_;
    QLabel workspace_;
    QLabel boundary_;
    QWidget connectionList_;
    QVBoxLayout connectionLines_{&connectionList_};
    std::vector<std::unique_ptr<QLabel>> connections_;
    QLabel recovery_;
    ReviewSheetButtons buttons_{*this, "Apply reviewed sharing", ConfirmationKind::reversible};
};

} // namespace corvane::ui
