/*
 * Derives one presentation policy from two pieces of state, the set of visible windows and the
 * depth of running modal alerts, and passes it on through replaceable actions. An opening window
 * or alert makes the policy regular first and then activates the application; a closing one
 * recomputes the policy from what is left.
 */
#include "app/ui/ApplicationPresentationCoordinator.hpp"

#include <QApplication>
#include <QWidget>

namespace corvane::ui {

ApplicationPresentationCoordinator::ModalPresentation::ModalPresentation(
    ApplicationPresentationCoordinator& coordinator)
    : coordinator_(coordinator) {
    // A depth and not a flag, so alerts can nest: when the inner of two ends, the depth falls from
    // 2 to 1 and the policy stays regular.
    ++coordinator_.modalDepth_;
    coordinator_.adopt(ActivationPolicy::regular);
    coordinator_.actions_.activateApplication();
}

ApplicationPresentationCoordinator::ModalPresentation::~ModalPresentation() {
    --coordinator_.modalDepth_;
    coordinator_.refreshActivationPolicy();
}

ApplicationPresentationCoordinator::ApplicationPresentationCoordinator(Actions actions)
    : actions_(std::move(actions)) {}

ApplicationPresentationCoordinator::Actions ApplicationPresentationCoordinator::standardActions() {
    return Actions{
        .setPolicy = [](ActivationPolicy) {},
        .activateApplication =
            [] {
                QWidget* front = QApplication::activeWindow();
                // A window that is already active is preferred to a search; when no window
                // qualifies, nothing is raised.
                if (front == nullptr) {
                    // Ordinary windows and dialogs only: the tray's menu and the countdown panel
                    // never take the focus.
                    for (QWidget* window : QApplication::topLevelWidgets()) {
                        const Qt::WindowType type = window->windowType();
                        if ((type == Qt::Window || type == Qt::Dialog) && window->isVisible() &&
                            !window->isMinimized()) {
                            front = window;
                            break;
                        }
                    }
                }
                if (front != nullptr) {
                    front->raise();
                    front->activateWindow();
                }
            },
    };
}

void ApplicationPresentationCoordinator::becomeAccessory() {
    adopt(ActivationPolicy::accessory);
}

void ApplicationPresentationCoordinator::windowDidOpen(WindowIdentity window) {
    // A set, so a window reported open twice is counted once and a single close removes it.
    visibleWindows_.insert(window);
    adopt(ActivationPolicy::regular);
    actions_.activateApplication();
}

void ApplicationPresentationCoordinator::windowDidClose(WindowIdentity window) {
    visibleWindows_.erase(window);
    refreshActivationPolicy();
}

void ApplicationPresentationCoordinator::refreshActivationPolicy() {
    adopt(!visibleWindows_.empty() || modalDepth_ != 0 ? ActivationPolicy::regular
                                                       : ActivationPolicy::accessory);
}

void ApplicationPresentationCoordinator::adopt(ActivationPolicy policy) {
    // Empty until the first call, currentPolicy_ equals neither policy then, so even an initial
    // accessory reaches the action.
    if (currentPolicy_ == policy)
        return;
    currentPolicy_ = policy;
    actions_.setPolicy(policy);
}

} // namespace corvane::ui
