#pragma once

#include "app/presentation/DashboardRoute.hpp"

#include <memory>

class QWidget;

namespace corvane::ui {

class SettingsWindow;

// The page of one of the dashboard's settings slots (automation, accounts, settings, advanced)
// for the window it goes into; none leaves the slot empty. The window's runtime, navigation,
// dialogs and route operations are what a page is built from.
std::unique_ptr<QWidget> makeSettingsSlotPage(DashboardRoute route, SettingsWindow& window);

} // namespace corvane::ui
