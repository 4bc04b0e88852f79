/*
 * Drives a shown settings window by clicking its buttons and checks where navigation lands and
 * which collapsible groups end up open. The fixture builds the window on the executor, runtime and
 * clock inherited from its base, and the window shares one navigation object with the tests, so a
 * click inside the window can be read back as a route. Layout and overview updates arrive through
 * the Qt event loop, so events are processed before anything that depends on them is read or
 * captured.
 */
#include "app/DashboardNavigation.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/runtime/AppRuntime.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "app/ui/OverviewView.hpp"
#include "app/ui/SettingsSlotPages.hpp"
#include "app/ui/SettingsWindow.hpp"
#include "app/ui/settings/AccountsPage.hpp"
#include "app/ui/settings/AdvancedPage.hpp"
#include "app/ui/settings/AutomationPage.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "app/ui/settings/GeneralPage.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"

#include <QCoreApplication>
#include <QStringList>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>

namespace corvane::settingsWindowPagesTests {
namespace {

struct SettingsWindowPagesFixture : testing::SettingsPagesFixture {
    DashboardNavigation navigation;
    std::unique_ptr<ui::SettingsWindow> window;

    // The base runs first, so what it prepares is in place before the window takes the runtime and
    // clock.
    void SetUp() override {
        SettingsPagesFixture::SetUp();
        window = std::make_unique<ui::SettingsWindow>(
            ui::SettingsWindow::Context{.main = io.get_executor(),
                                        .runtime = runtime,
                                        .navigation = navigation,
                                        .clock = clock,
                                        .dialogs = {},
                                        .settingsPages = ui::makeSettingsSlotPage});
        // The window has to be shown, because Qt reports a child as visible only when its
        // ancestors are visible too.
        window->resize(980, 700);
        window->show();
    }
    void TearDown() override {
        // The window goes before the base tears down the runtime it was built on.
        window.reset();
        SettingsPagesFixture::TearDown();
    }

    template <class Page>
    Page& page(DashboardRoute route) {
        // The cast gives null for a page of another type, so each lookup also checks that the
        // route leads to the expected kind of page.
        auto* shown = dynamic_cast<Page*>(window->page(route));
        EXPECT_TRUE(shown);
        return *shown;
    }
};

TEST_F(SettingsWindowPagesFixture, TheAutomationPagesButtonsGoWhereEachAutomationIsSetUp) {
    // The result is dropped here: the call only checks the page's type.
    page<ui::GeneralPage>(DashboardRoute::settings);
    auto& automation = page<ui::AutomationPage>(DashboardRoute::automation);
    auto& advanced = page<ui::AdvancedPage>(DashboardRoute::advanced);
    page<ui::AccountsPage>(DashboardRoute::accounts);

    navigation.navigate(DashboardRoute::automation);
    // click() runs the connected handlers before it returns, so the route is read straight away
    // without processing events.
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
    // The first click left this group open, so the check shows that going to the Claude setup
    // closed it again.
    EXPECT_FALSE(advanced.cursorGroup().isExpanded());

    navigation.navigate(DashboardRoute::automation);
    automation.manageAllowanceButton().click();
    EXPECT_EQ(navigation.route().get(), DashboardRoute::accounts);
    QCoreApplication::processEvents();
    testing::saveScreenshot(*window, "settings-window-accounts");
}

// The overview's "Set up Claude Code" names the way to "Local terminal coverage" as the screen
// shows it: it opens the Claude Code setup with that group open inside it, drawn indented under
// its parent's heading.
TEST_F(SettingsWindowPagesFixture, TheOverviewsClaudeCodeLinkOpensLocalTerminalCoverage) {
    auto& advanced = page<ui::AdvancedPage>(DashboardRoute::advanced);
    ASSERT_TRUE(testing::run(
        io, runtime->updateSettings([](AppSettings& settings) { settings.hooksEnabled = true; })));
    // The setting is changed before the refresh, so that the refreshed setup state takes the
    // enabled hooks into account.
    runtime->setup()->refresh();
    QCoreApplication::processEvents(); // the overview follows at the next turn
    ui::OverviewContentView::IssueCard* card = nullptr;
    // The card is found by its button text; if none matches, the pointer stays null and the
    // assertion below ends the test.
    for (const auto& issue : window->overview().contentView().issues())
        if (issue->action.text() == "Set up Claude Code")
            card = issue.get();
    ASSERT_NE(card, nullptr);

    card->action.click();
    EXPECT_EQ(navigation.route().get(), DashboardRoute::advanced);
    ui::CollapsibleGroup& coverage = advanced.claudeSetup().hooksGroup();
    EXPECT_EQ(coverage.header().accessibleName(), "Local terminal coverage");
    // The card's way reads as the sidebar's section and page, then the headings of the groups.
    const QTreeWidgetItem* row = window->sidebar().currentItem();
    // A top-level sidebar row has no parent, and the section name below is read from the parent.
    ASSERT_TRUE(row && row->parent());
    const QString way =
        QStringList{row->parent()->text(0), row->text(0), advanced.claudeGroup().header().accessibleName(),
                    coverage.header().accessibleName()}
            .join(" \u203a ");
    // The separator added at the end means the card must name at least one more step after the
    // group: "… › Local terminal coverage › " has to be followed by the rest of the way.
    EXPECT_TRUE(card->detail.text().contains(way + " \u203a ")) << card->detail.text().toStdString();
    EXPECT_TRUE(advanced.claudeGroup().isExpanded());
    EXPECT_TRUE(coverage.isExpanded());
    // Visibility depends on the enclosing groups as well, so this goes beyond the group's own
    // expanded state.
    EXPECT_TRUE(coverage.isVisible());
    QCoreApplication::processEvents(); // the page's layout settles
    // Both headings are mapped to window coordinates, since positions relative to different
    // parents can't be compared. With the outer heading at x = 300 and an indent of 20, the inner
    // one must be at 320.
    const auto left = [&](QWidget& widget) { return widget.mapTo(window.get(), QPoint(0, 0)).x(); };
    EXPECT_EQ(left(coverage.header()),
              left(advanced.claudeGroup().header()) + ui::CollapsibleGroup::nestedIndent);
    testing::saveScreenshot(*window, "settings-window-advanced-claude-link");

    // The heading's own press opens the Claude Code setup alone.
    advanced.claudeGroup().header().click();
    // The press above closed the outer group. The inner one is closed by hand before the second
    // press, so if it were open afterwards, the heading itself would have opened it.
    coverage.setExpanded(false);
    advanced.claudeGroup().header().click();
    EXPECT_TRUE(advanced.claudeGroup().isExpanded());
    EXPECT_FALSE(coverage.isExpanded());
}

} // namespace
} // namespace corvane::settingsWindowPagesTests
