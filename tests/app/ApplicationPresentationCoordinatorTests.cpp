/*
 * Checks when the application switches between the regular policy, held while a window or an alert
 * is up, and the accessory one. The coordinator's actions append to a list, so a test can compare
 * the exact order of policy changes and activations. A window is known by its number, an alert by
 * the lifetime of a scoped object.
 */
#include "app/ui/ApplicationPresentationCoordinator.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::ui::applicationPresentationCoordinatorTests {
namespace {

// Records every call of the coordinator's actions, in order.
struct PresentationFixture : ::testing::Test {
    std::vector<std::string> calls;
    // Declared after calls, which its callbacks write to, so that it is destroyed first.
    ApplicationPresentationCoordinator coordinator{{
        .setPolicy =
            [this](ActivationPolicy policy) {
                calls.push_back(policy == ActivationPolicy::regular ? "regular" : "accessory");
            },
        .activateApplication = [this] { calls.push_back("activate"); },
    }};
};

TEST_F(PresentationFixture, AWindowMakesTheApplicationRegularUntilItCloses) {
    coordinator.becomeAccessory();
    coordinator.becomeAccessory();
    coordinator.windowDidOpen(1);
    coordinator.windowDidOpen(1); // already regular: brought forward again only
    coordinator.refreshActivationPolicy();
    coordinator.windowDidClose(1);
    coordinator.refreshActivationPolicy();

    // The repeated becomeAccessory and both refreshes add nothing, since the policy they lead to
    // is already set.
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory", "regular", "activate", "activate", "accessory"}));
    EXPECT_TRUE(coordinator.visibleWindows().empty());
    EXPECT_EQ(coordinator.currentPolicy(), ActivationPolicy::accessory);
}

TEST_F(PresentationFixture, TheFirstRefreshSetsThePolicyEvenWhenNothingChanged) {
    EXPECT_EQ(coordinator.currentPolicy(), std::nullopt);
    coordinator.refreshActivationPolicy();
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory"}));
}

TEST_F(PresentationFixture, AnAlertKeepsTheApplicationRegularAfterItsWindowCloses) {
    coordinator.becomeAccessory();
    coordinator.windowDidOpen(7);
    {
        // The application is already regular here, so the alert adds only the second "activate".
        // While it lives, closing the last window changes no policy; "accessory" follows when the
        // scope ends.
        const ApplicationPresentationCoordinator::ModalPresentation alert(coordinator);
        EXPECT_EQ(coordinator.modalDepth(), 1);
        coordinator.windowDidClose(7);
        EXPECT_EQ(coordinator.currentPolicy(), ActivationPolicy::regular);
    }
    EXPECT_EQ(coordinator.modalDepth(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory", "regular", "activate", "activate", "accessory"}));
}

TEST_F(PresentationFixture, AnAlertWithoutWindowsRaisesTheApplicationAndReturnsToAccessory) {
    coordinator.becomeAccessory();
    { const ApplicationPresentationCoordinator::ModalPresentation alert(coordinator); }
    EXPECT_EQ(calls, (std::vector<std::string>{"accessory", "regular", "activate", "accessory"}));
}

} // namespace
} // namespace corvane::ui::applicationPresentationCoordinatorTests
