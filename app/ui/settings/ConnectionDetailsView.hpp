#pragma once

#include "app/ui/kit/CollapsibleGroup.hpp"
#include "app/ui/settings/ExecutionConnectionEditorView.hpp"
#include "kit/ChangeSignal.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {
class AccountRoutingSettings;
}

namespace corvane::ui {

// One desktop connection of an account: its editor and, when it replaced earlier contexts, the
// note that their records are kept.
struct ConnectionRowView final : QWidget {
    explicit ConnectionRowView(std::shared_ptr<ExecutionConnectionEditor> editor);

    QVBoxLayout layout{this};
    ExecutionConnectionEditorView editor;
    QLabel history;
};

// The content of one account's group: the note on differing labels, then its connections.
struct AccountConnectionsView final : QWidget {
    AccountConnectionsView();

    QVBoxLayout layout{this};
    QLabel namesDisagree;
};

// The content of "Connection details": the routing issue in orange, then one closed group per
// Codex account with an editor per registered desktop connection. Groups and editors are kept
// across snapshots by their ids, so an open group stays open and an editor keeps its typing and
// its reservation.
class ConnectionDetailsView final : public QWidget {
public:
    ConnectionDetailsView(std::shared_ptr<AccountRoutingSettings> settings, boost::asio::any_io_executor main,
                          QWidget* parent = nullptr);

    QLabel& issue() { return issue_; }
    // The accounts' groups in the order shown.
    std::vector<CollapsibleGroup*> groups() const;
    // The row of the connection with this id, none when it is not shown.
    ConnectionRowView* row(std::string_view connectionID) const;

private:
    struct Account {
        std::unique_ptr<CollapsibleGroup> group;
        AccountConnectionsView* content = nullptr; // the group's content
    };

    void refresh();

    std::shared_ptr<AccountRoutingSettings> settings_;
    boost::asio::any_io_executor main_;
    QVBoxLayout layout_{this};
    QLabel issue_;
    std::vector<std::string> order_; // the accounts' ids as shown
    std::map<std::string, Account, std::less<>> accounts_;
    // Declared after the groups, so that a row goes before the group it sits in.
    std::map<std::string, std::unique_ptr<ConnectionRowView>, std::less<>> rows_;
    ChangeSignal::Connection snapshotChanged_;
};

} // namespace corvane::ui
