#pragma once

class QWidget;

namespace corvane::ui {

// Brings every layout under the widget up to date now, innermost first. A settled layout marks
// its parent's layout for an update, so one walk leaves every size and place final; left to the
// event loop, a change deep in a window settles one level of nesting per pass, and a size or
// place read meanwhile is stale. Hidden widgets and separate windows are left alone.
void settleLayouts(QWidget& widget);

} // namespace corvane::ui
