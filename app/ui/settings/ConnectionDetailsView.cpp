/*
 * Turns the current routing into a list of collapsible account groups with connection rows inside,
 * and repeats this at each coordinator snapshot. refresh() compares the new details with the
 * widgets it already has, by id: it drops rows that are gone, creates or updates the others, puts
 * them in order and drops empty-handed groups last. Rows and groups are owned by two separate
 * maps, while Qt also sees each row as a child of its group's content, so the order of these steps
 * matters. groups() and row() read what the last refresh left.
 */
#include "app/ui/settings/ConnectionDetailsView.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/ConnectionDetails.hpp"
#include "app/settings/ExecutionConnectionEditor.hpp"
#include "app/ui/SecondaryText.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/DesignFonts.hpp"
#include "app/ui/kit/QtText.hpp"

#include <set>

namespace corvane::ui {
namespace {

// Shared look of the small notes: wrapped, secondary in colour, and plain text so that stored text
// is not read as markup.
void setDetailsNote(QLabel& label) {
    label.setTextFormat(Qt::PlainText);
    label.setWordWrap(true);
    label.setFont(DesignFonts::caption2(label.font()));
    showAsSecondaryText(label);
}

} // namespace

ConnectionRowView::ConnectionRowView(std::shared_ptr<ExecutionConnectionEditor> model)
    : editor(std::move(model)) {
    layout.setContentsMargins(0, 0, 0, 0);
    layout.addWidget(&editor);
    setDetailsNote(history);
    layout.addWidget(&history);
}

AccountConnectionsView::AccountConnectionsView() {
    layout.setContentsMargins(16, 0, 0, 0);
    layout.setSpacing(12);
    namesDisagree.setText(qText(ConnectionDetails::namesDisagreeNote));
    setDetailsNote(namesDisagree);
    layout.addWidget(&namesDisagree);
}

ConnectionDetailsView::ConnectionDetailsView(std::shared_ptr<AccountRoutingSettings> settings,
                                             boost::asio::any_io_executor main, QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , main_(std::move(main)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.setSpacing(12);
    issue_.setTextFormat(Qt::PlainText);
    issue_.setWordWrap(true);
    setTextColor(issue_, DesignColors::orange(textPalette(issue_)));
    layout_.addWidget(&issue_);
    // The callback uses this; the connection is the last member and so is destroyed before the
    // widgets that refresh() works on.
    snapshotChanged_ = settings_->controller()->snapshot().changed().connect([this] { refresh(); });
    refresh();
}

std::vector<CollapsibleGroup*> ConnectionDetailsView::groups() const {
    std::vector<CollapsibleGroup*> shown;
    // The lookup needs no check for a missing entry: refresh() puts an id in order_ only together
    // with its entry in accounts_, and erases only accounts that the snapshot no longer names.
    for (const std::string& id : order_)
        shown.push_back(accounts_.find(id)->second.group.get());
    return shown;
}

ConnectionRowView* ConnectionDetailsView::row(std::string_view connectionID) const {
    const auto found = rows_.find(connectionID);
    return found == rows_.end() ? nullptr : found->second.get();
}

void ConnectionDetailsView::refresh() {
    const ConnectionDetails details = ConnectionDetails::make(settings_->routing());
    issue_.setVisible(details.issue.has_value());
    issue_.setText(details.issue ? QString::fromStdString(*details.issue) : QString());

    // Rows that are gone go first, then the rest take their places, then the groups that are gone.
    std::set<std::string, std::less<>> shownRows;
    // The ids are collected before anything changes, so that the two erasing steps can tell which
    // entries the snapshot still holds.
    std::set<std::string, std::less<>> shownAccounts;
    for (const auto& group : details.groups) {
        shownAccounts.insert(group.id);
        for (const auto& row : group.rows)
            shownRows.insert(row.id);
    }
    // Destroying a row here takes it out of its parent and layout while both still exist.
    std::erase_if(rows_, [&](const auto& entry) { return !shownRows.contains(entry.first); });

    order_.clear();
    for (const auto& group : details.groups) {
        // try_emplace finds the existing account or makes an empty one; made is true only for a
        // new one, whose widgets are then built once.
        auto [entry, made] = accounts_.try_emplace(group.id);
        Account& account = entry->second;
        if (made) {
            auto content = std::make_unique<AccountConnectionsView>();
            // The pointer is taken before the content is moved into the group, which the later
            // steps need to reach the note and the layout.
            account.content = content.get();
            account.group = std::make_unique<CollapsibleGroup>(QString(), std::move(content));
            account.group->setExpanded(false);
        }
        account.group->setTitle(QString::fromStdString(group.name));
        account.content->namesDisagree.setVisible(group.namesDisagree);
        for (const auto& shown : group.rows) {
            auto [found, added] = rows_.try_emplace(shown.id);
            if (added)
                found->second = std::make_unique<ConnectionRowView>(ExecutionConnectionEditor::create(
                    main_, shown.account, shown.surface, settings_->controller()));
            else
                found->second->editor.editor().setAccount(shown.account);
            // Qt takes a widget out of its old layout place before appending it, so adding all
            // rows in turn sorts them. With rows 1, 2 on screen and 2, 1 in the snapshot, adding 2
            // leaves 1, 2 and adding 1 then gives 2, 1. The note above was added once and stays
            // first.
            ConnectionRowView& row = *found->second;
            row.history.setVisible(shown.history.has_value());
            row.history.setText(shown.history ? QString::fromStdString(*shown.history) : QString());
            // Added again in the order of this snapshot.
            account.content->layout.addWidget(&row);
        }
        // The group keeps its place among the others in the order of this snapshot.
        layout_.addWidget(account.group.get());
        order_.push_back(group.id);
    }
    // Must come last. If connection 2 moves from account A to B and A disappears, the loop has
    // already moved the row to B; erasing A earlier would let Qt delete the row as A's child while
    // rows_ still owned it.
    std::erase_if(accounts_, [&](const auto& entry) { return !shownAccounts.contains(entry.first); });
}

} // namespace corvane::ui
