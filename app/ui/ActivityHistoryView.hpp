#pragma once

#include "app/presentation/ActivityFilter.hpp"
#include "app/ui/CoalescedRefresh.hpp"
#include "app/ui/DashboardDialogs.hpp"
#include "app/ui/kit/EmptyStateView.hpp"
#include "kit/ChangeSignal.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
class AppRuntime;
}

namespace corvane::ui {

class CommandLineText;
class CompactActivityRow;

// The dashboard's Activity page: the unified record of what happened, filtered by source and
// searched, each item expanding to its details; under "Claude" it exports the whole Claude Code
// history to a JSON file and clears it after a confirmation. It follows the runtime's activity
// once per turn of the event loop in which it changed, at the pace it is given (while hidden, once
// it is shown again),
// keeping the items of entries still listed; the filter, the search, the expanded items and the last export
// error are the page's own and live as long as it does. Main thread only; the runtime outlives the page.
class ActivityHistoryView final : public QWidget {
public:
    static constexpr std::string_view suggestedExportName = "Corvane Claude approvals.json";
    static constexpr std::string_view emptyTitle = "No matching activity";
    static constexpr std::string_view emptyMessage =
        "Recorded Codex resumes and Cursor/Claude approvals appear here.";
    static constexpr std::string_view clearTitle = "Clear Claude approval history?";
    static constexpr std::string_view clearConfirmButton = "Clear Claude History";
    static constexpr std::string_view clearMessage = "Only local Claude approval records are removed. Codex "
                                                     "and Cursor action records are retained. Export "
                                                     "first if needed.";

    ActivityHistoryView(std::shared_ptr<AppRuntime> runtime, DashboardDialogs dialogs, RefreshPace pace = {},
                        QWidget* parent = nullptr);
    ~ActivityHistoryView() override;

    // The items listed now, after the filter and the search.
    const std::vector<UnifiedActivity>& filteredActivity() const { return filtered_; }
    // Asks where to save and writes every Claude Code entry of the whole log there.
    void exportClaudeHistory();

    // The page's controls, for tests.
    QComboBox& sourcePicker() { return source_; }
    QLineEdit& searchField() { return search_; }
    const QLabel& count() const { return count_; }
    QPushButton& exportButton() { return exportButton_; }
    QPushButton& clearButton() { return clearButton_; }
    const QLabel& error() const { return error_; }
    bool showsEmptyState() const { return listOrEmpty_.currentWidget() == &empty_; }
    // The row of the listed item at `index`, which must exist; its disclosure, which expands it;
    // the whole command it shows while expanded, none for an entry that keeps none.
    const CompactActivityRow& row(std::size_t index) const;
    QToolButton& disclosure(std::size_t index);
    const CommandLineText* wholeCommand(std::size_t index) const;

private:
    struct Item;

    void rebuild();
    std::unique_ptr<Item> makeItem(const UnifiedActivity& entry);
    void confirmClear();

    std::shared_ptr<AppRuntime> runtime_;
    DashboardDialogs dialogs_;
    ActivityFilter filter_;
    std::optional<std::string> exportError_;
    std::set<std::string> expanded_; // ids of the items showing their details
    std::vector<UnifiedActivity> filtered_;

    QVBoxLayout layout_{this};
    QLabel title_;
    QLabel subtitle_;
    QWidget controls_;
    QHBoxLayout controlsLayout_{&controls_};
    QComboBox source_;
    QLineEdit search_;
    QStackedWidget listOrEmpty_;
    EmptyStateView empty_;
    QScrollArea scroll_;
    QWidget list_;
    QVBoxLayout listLayout_{&list_};
    std::vector<std::unique_ptr<Item>> items_;
    QWidget footer_;
    QHBoxLayout footerLayout_{&footer_};
    QLabel count_;
    QPushButton exportButton_;
    QPushButton clearButton_;
    QLabel error_;
    CoalescedRefresh changes_;
    std::vector<ChangeSignal::Connection> observations_;
};

} // namespace corvane::ui
