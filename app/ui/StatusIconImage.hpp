#pragma once

#include "app/presentation/StatusItemPresentation.hpp"

#include <string>

class QIcon;
class QPainterPath;

namespace corvane::ui {

// The tray icon for a state, drawn by the program. The tray has no room for a title beside the
// icon, so a countdown's seconds (`title`, empty for none) are drawn inside it.
QIcon statusIconImage(StatusIcon icon, const std::string& title);

// The shield of the tray icon, on a 64-unit square; the application's icon carries it too.
QPainterPath statusShield();

} // namespace corvane::ui
