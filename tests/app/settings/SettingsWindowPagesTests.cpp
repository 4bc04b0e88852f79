#include "app/DashboardNavigation.hpp"
#include "app/ui/SettingsSlotPages.hpp"
#include "app/ui/SettingsWindow.hpp"
#include "app/ui/settings/AccountsPage.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/AutomationPage.hpp"
#include "app/ui/settings/GeneralPage.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace corvane::settingsWindowPagesTests {
namespace {

struct SettingsWindowPagesFixture : testing::SettingsPagesFixture {
    DashboardNavigation navigation;
    std::unique_ptr<ui::SettingsWindow> window;

    void SetUp() override {
        SettingsPagesFixture::SetUp();
        window = std::make_unique<ui::SettingsWindow>(
            ui::SettingsWindow::Context{.main = io.get_executor(),
                                        .runtime = runtime,
                                        .navigation = navigation,
                                        .clock = clock,
                                        .dialogs = {},
                                        .settingsPages = ui::makeSettingsSlotPage});
        window->resize(980, 700);
        window->show();
    }
    void TearDown() override {
        window.reset();
        SettingsPagesFixture::TearDown();
    }

    template <class Page>
    Page& page(DashboardRoute route) {
        auto* shown = dynamic_cast<Page*>(window->page(route));
        EXPECT_TRUE(shown);
        return *shown;
    }
};

TEST_F(SettingsWindowPagesFixture, TheAutomationPagesButtonsGoWhereEachAutomationIsSetUp) {
    page<ui::GeneralPage>(DashboardRoute::settings);
    auto& automation = page<ui::AutomationPage>(DashboardRoute::automation);
    auto& advanced = page<ui::AdvancedPage>(DashboardRoute::advanced);
    page<ui::AccountsPage>(DashboardRoute::accounts);

    navigation.navigate(DashboardRoute::automation);
    automation.reviewCursorButton().click();
    EXPECT_EQ(navigation.route().get(), DashboardRoute::advanced);
    EXPECT_EQ(navigation.setupSection().get(), SetupSection::cursor);
    EXPECT_TRUE(advanced.cursorGroup().isExpanded());
    QCoreApplication::processEvents(); // the page's layout settles
    testing::saveScreenshot(*window, "settings-window-advanced-cursor");

    navigation.navigate(DashboardRoute::automation);
    automation.setUpClaudeButton().click();
    EXPECT_EQ(navigation.route().get(), DashboardRoute::advanced);
    EXPECT_TRUE(advanced.claudeGroup().isExpanded());
    EXPECT_FALSE(advanced.cursorGroup().isExpanded());

    navigation.navigate(DashboardRoute::automation);
    automation.manageAllowanceButton().click();
    EXPECT_EQ(navigation.route().get(), DashboardRoute::accounts);
    QCoreApplication::processEvents();
    testing::saveScreenshot(*window, "settings-window-accounts");
}

} // namespace
} // namespace corvane::settingsWindowPagesTests
