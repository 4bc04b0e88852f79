#pragma once

#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/kit/FittedLabel.hpp"
#include "app/ui/kit/FocusHolder.hpp"
#include "app/ui/kit/StatusLine.hpp"
#include "app/ui/kit/WrappingCheckBox.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/ConfirmationWatch.hpp"
#include "app/ui/settings/FocusReportingLineEdit.hpp"
#include "app/ui/settings/NumberBox.hpp"
#include "kit/ChangeSignal.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <array>
#include <memory>
#include <vector>

namespace corvane {
class ExecutionConnectionEditor;
}

namespace corvane::ui {

// The group "Native CLI checks": the workspace for a check, a note and the two review buttons.
struct NativeChecksSection final : QWidget {
    NativeChecksSection();

    QVBoxLayout layout{this};
    QLabel workspaceTitle{"Workspace"};
    QComboBox workspace;
    QLabel note;
    QPushButton reviewCheck{"Review CLI delivery check\u2026"};
    QPushButton reviewEmptyChat{"Review empty CLI chat\u2026"};
};

// The rows of one execution connection's editor, top to bottom: the heading, the switch, the
// label, the two number boxes, Cursor's usage navigation, the command-line connection with its
// checks, the context's identity details and the editor's result line; and the confirmation of a
// reviewed native check. Every control shows the editor's state and acts through it. A snapshot
// changes the values shown, never the widgets; while a change is saved the controls are disabled
// and the editor holds the keyboard for the one that had it; the result line keeps its room from
// its first outcome on, and its "Saved" goes at the next keystroke in the label or a number box.
class ExecutionConnectionEditorView final : public QWidget {
public:
    explicit ExecutionConnectionEditorView(std::shared_ptr<ExecutionConnectionEditor> editor,
                                           QWidget* parent = nullptr);

    ExecutionConnectionEditor& editor() const { return *editor_; }
    QLabel& heading() { return heading_; }
    QCheckBox& enabled() { return enabled_; }
    FocusReportingLineEdit& label() { return label_; }
    NumberBox& priority() { return priority_; }
    NumberBox& concurrency() { return concurrency_; }
    QWidget& usageNavigationRow() { return usageRow_; }
    QCheckBox& usageNavigation() { return usageNavigation_; }
    QWidget& commandLineRow() { return commandLineRow_; }
    QCheckBox& commandLine() { return commandLine_; }
    CollapsibleGroup& nativeChecks() { return nativeChecks_; }
    NativeChecksSection& checks() { return checks_; }
    QLabel& detail(std::size_t row) { return details_.at(row); } // rows 8 to 14, from 0
    QLabel& detailTitle(std::size_t row) { return detailTitles_.at(row); }
    StatusLine& result() { return result_; }
    // The confirmation of the reviewed check, while one is under review.
    ConfirmationDialog* review() const { return review_.get(); }

private:
    void refresh();
    void showWorkspaces();
    void showReview();

    std::shared_ptr<ExecutionConnectionEditor> editor_;
    QVBoxLayout layout_{this};
    QLabel heading_;
    WrappingCheckBox enabled_{"Connection enabled"};
    FocusReportingLineEdit label_;
    NumberBox priority_{0, 1000};
    NumberBox concurrency_{1, 8};
    QWidget usageRow_;
    QVBoxLayout usageLayout_{&usageRow_};
    WrappingCheckBox usageNavigation_{"Allow native usage navigation while Cursor is idle"};
    QLabel usageNote_;
    QLabel cursorCLINote_;
    QWidget commandLineRow_;
    QVBoxLayout commandLineLayout_{&commandLineRow_};
    WrappingCheckBox commandLine_{"Enable existing native CLI connection"};
    CollapsibleGroup nativeChecks_;
    NativeChecksSection& checks_; // the group's content
    // The identity details, each below its title.
    QWidget detailsTable_;
    QVBoxLayout detailsLayout_{&detailsTable_};
    std::array<QLabel, 7> detailTitles_;
    std::array<FittedLabel, 7> details_; // values such as ids and paths, shortened to fit
    StatusLine result_;
    std::unique_ptr<ConfirmationDialog> review_;
    FocusHolder keyboard_{*this};
    ConfirmationWatch acts_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
