#pragma once

#include "app/presentation/DashboardRoute.hpp"
#include "app/ui/kit/CollapsibleGroup.hpp"
#include "kit/ChangeSignal.hpp"

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

namespace corvane {
class AccountRoutingSettings;
}

namespace corvane::ui {

// A group of the account routing settings that opens with the dashboard's focused setup
// section: it is open exactly while its section is focused, and opening or closing it focuses
// its section or none. It carries its section as its scroll identity.
class SetupSectionGroup final : public QWidget {
public:
    // `focusChanged` tells when the focused section changes; it outlives the group.
    SetupSectionGroup(std::shared_ptr<AccountRoutingSettings> settings, SetupSection section,
                      const QString& title, std::unique_ptr<QWidget> content, ChangeSignal& focusChanged,
                      QWidget* parent = nullptr);

    SetupSection section() const { return section_; }
    CollapsibleGroup& group() { return group_; }

private:
    void showFocus();

    std::shared_ptr<AccountRoutingSettings> settings_;
    SetupSection section_;
    QVBoxLayout layout_{this};
    CollapsibleGroup group_;
    ChangeSignal::Connection focusChanged_;
};

} // namespace corvane::ui
