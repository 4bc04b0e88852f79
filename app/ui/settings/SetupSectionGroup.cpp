/*
 * Keeps a collapsible group and the settings' focused section in step: a toggle is written to the
 * settings, and the focus signal sets the group's expansion from them.
 */
#include "app/ui/settings/SetupSectionGroup.hpp"

#include "app/settings/AccountRoutingSettings.hpp"

namespace corvane::ui {

SetupSectionGroup::SetupSectionGroup(std::shared_ptr<AccountRoutingSettings> settings, SetupSection section,
                                     const QString& title, std::unique_ptr<QWidget> content,
                                     ChangeSignal& focusChanged, QWidget* parent)
    : QWidget(parent)
    , settings_(std::move(settings))
    , section_(section)
    , group_(title, std::move(content)) {
    layout_.setContentsMargins(0, 0, 0, 0);
    layout_.addWidget(&group_);
    group_.onToggled([this](bool open) { settings_->setSectionOpen(section_, open); });
    focusChanged_ = focusChanged.connect([this] { showFocus(); });
    // The first state is read here, without waiting for a change of focus.
    showFocus();
}

void SetupSectionGroup::showFocus() {
    group_.setExpanded(settings_->sectionOpen(section_));
}

} // namespace corvane::ui
