#pragma once

#include "app/presentation/DashboardState.hpp"

#include <string>

class QIcon;
class QPainterPath;

namespace corvane::ui {

// The tray icon for the dashboard's state, drawn by the program: a picture of its own for each
// state, so that the icon says what the dashboard's badge says. The tray has no room for a title
// beside the icon, so a countdown's seconds (`title`, empty for none) are drawn inside it, in the
// place of the state's own mark.
QIcon statusIconImage(DashboardState state, const std::string& title);

// The shield of the tray icon, on a 64-unit square; the application's icon carries it too.
QPainterPath statusShield();

} // namespace corvane::ui
