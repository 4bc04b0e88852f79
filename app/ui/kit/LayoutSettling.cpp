/*
 * Walks the child widgets that are not hidden, depth first, activating a widget's own layout only
 * after those of its children.
 */
#include "app/ui/kit/LayoutSettling.hpp"

#include <QLayout>
#include <QWidget>

namespace corvane::ui {

void settleLayouts(QWidget& widget) {
    for (QObject* child : widget.children()) {
        auto* shown = qobject_cast<QWidget*>(child);
        if (shown && !shown->isHidden() && !shown->isWindow())
            settleLayouts(*shown);
    }
    if (QLayout* layout = widget.layout())
        layout->activate();
}

} // namespace corvane::ui
