#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace corvane::ui {

// How the application presents itself: an accessory shows only its tray icon, a regular
// application is one the user switches to.
enum class ActivationPolicy { regular, accessory };

// Keeps the application's activation policy: an accessory while no window and no modal alert is
// up, a regular application while one is. Main thread only.
class ApplicationPresentationCoordinator {
public:
    // A window as the coordinator counts it.
    using WindowIdentity = std::uintptr_t;

    struct Actions {
        std::function<void(ActivationPolicy)> setPolicy;
        // Brings the application to the front, whatever else is active.
        std::function<void()> activateApplication;
    };

    // While it lives a modal alert runs: the application is regular and in front. It restores
    // the policy when it goes.
    class ModalPresentation {
    public:
        explicit ModalPresentation(ApplicationPresentationCoordinator& coordinator);
        ~ModalPresentation();
        ModalPresentation(const ModalPresentation&) = delete;
        ModalPresentation& operator=(const ModalPresentation&) = delete;

    private:
        ApplicationPresentationCoordinator& coordinator_;
    };

    explicit ApplicationPresentationCoordinator(Actions actions = standardActions());

    // The actions of this desktop. Top-level windows have their own taskbar entries here, and the
    // tray icon never has one, so the policy itself needs no call; activating brings the
    // application's front window forward.
    static Actions standardActions();

    // Makes the application an accessory unless it already is one.
    void becomeAccessory();
    // Counts the window as visible, makes the application regular and brings it to the front.
    void windowDidOpen(WindowIdentity window);
    // Stops counting the window and refreshes the policy.
    void windowDidClose(WindowIdentity window);
    // Regular while a window is visible or an alert runs, otherwise an accessory; the action is
    // called only when the policy changes.
    void refreshActivationPolicy();

    const std::set<WindowIdentity>& visibleWindows() const { return visibleWindows_; }
    int modalDepth() const { return modalDepth_; }
    std::optional<ActivationPolicy> currentPolicy() const { return currentPolicy_; }

private:
    // Sets the policy unless it is already the current one.
    void adopt(ActivationPolicy policy);

    Actions actions_;
    std::set<WindowIdentity> visibleWindows_;
    int modalDepth_ = 0;
    std::optional<ActivationPolicy> currentPolicy_;
};

} // namespace corvane::ui
