#include "app/ui/SettingsSlotPages.hpp"

#include <QWidget>

namespace corvane::ui {

std::unique_ptr<QWidget> makeSettingsSlotPage(DashboardRoute, SettingsWindow&) {
    return nullptr;
}

} // namespace corvane::ui
