#include "app/AccountBudgetDraft.hpp"
#include "app/DashboardNavigation.hpp"
#include "app/SetupCoordinator.hpp"
#include "app/presentation/DashboardRoute.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/settings/GeneralSettingsModel.hpp"
#include "app/ui/kit/DesignColors.hpp"
#include "app/ui/kit/SpaceBreaking.hpp"
#include "app/ui/settings/AccountSummaryCard.hpp"
#include "app/ui/settings/AccountsPage.hpp"
#include "app/ui/settings/AutomationPage.hpp"
#include "app/ui/settings/GeneralPage.hpp"
#include "domain/agent/AllowanceCap.hpp"
#include "domain/approval/AppSettings.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/routing/AccountBudget.hpp"
#include "engine/approval/SourceStatus.hpp"
#include "platform/LoginItem.hpp"
#include "storage/installers/ClaudeHookInstaller.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsPagesFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <variant>

namespace corvane::settingsPagesTests {
namespace {

using testing::drain;
using testing::run;

constexpr std::string_view couldNotSave = "Couldn\u2019t save. Your previous setting is still in use.";

struct SettingsPagesFixture : testing::SettingsPagesFixture {
    // The login item's entry lies under a regular file, so registering it is refused.
    std::shared_ptr<platform::AutostartLoginItem> refusingLoginItem() {
        std::ofstream(folder / "autostart-file") << "not a folder";
        return std::make_shared<platform::AutostartLoginItem>(folder / "autostart-file" / "corvane.desktop",
                                                              "/usr/bin/corvane");
    }

    DashboardNavigation accountsNavigation;
    // The Accounts page, shown in the active window, for one account whose billing waits for its
    // confirmation (waitForBilling), published.
    std::unique_ptr<ui::AccountsPage> accountsPageWaitingForBilling();
};

TEST_F(SettingsPagesFixture, TheGeneralPageSetsARefusedLoginItemBackAndSavesTheCountdownSwitch) {
    ui::GeneralPage page(runtime, coordinator, refusingLoginItem(), io.get_executor());
    page.resize(700, 800);
    page.show();
    EXPECT_EQ(page.frame().title().text(), "General");
    EXPECT_FALSE(page.loginSwitch().isChecked());
    // Nothing has changed yet, so nothing is confirmed.
    EXPECT_FALSE(page.loginStatus().isVisible());
    EXPECT_FALSE(page.findChild<QLabel*>("settings-save-message")->isVisible());

    page.loginSwitch().click();
    EXPECT_FALSE(page.loginSwitch().isChecked());
    EXPECT_TRUE(page.loginStatus().isVisible());
    EXPECT_TRUE(page.loginStatus().text().startsWith("Couldn\u2019t save: "));
    EXPECT_GT(page.loginStatus().text().size(), QString("Couldn\u2019t save: ").size());

    // Before the first worker snapshot there is no keep-awake switch, but its note is shown.
    EXPECT_FALSE(page.keepAwakeSwitch().isVisible());
    EXPECT_TRUE(page.keepAwakeNote().isVisible());
    EXPECT_FALSE(page.awakeStatus().isVisible());
    EXPECT_EQ(page.shortcutRow(0).value().text(),
              ui::GeneralPage::pauseShortcut().toString(QKeySequence::NativeText));
    EXPECT_EQ(page.shortcutRow(2).value().text(), "Ctrl+Q");

    // A bound switch that cannot be saved shows the value in force and the save status says why.
    const bool countdown = runtime->settings().get().showsCountdownPanel;
    defaults->failSynchronize = true;
    page.countdownSwitch().click();
    drain(io);
    EXPECT_EQ(page.countdownSwitch().isChecked(), countdown);
    const auto* message = page.findChild<QLabel*>("settings-save-message");
    EXPECT_EQ(message->text(), QString::fromUtf8(couldNotSave.data()));
    EXPECT_TRUE(page.findChild<QPushButton*>("settings-save-retry")->isVisible());
    testing::saveScreenshot(page, "settings-general-page");

    defaults->failSynchronize = false;
    page.findChild<QPushButton*>("settings-save-retry")->click();
    drain(io);
    EXPECT_EQ(message->text(), "Saved");
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(savedSettings()->showsCountdownPanel, !countdown);
    EXPECT_EQ(page.countdownSwitch().isChecked(), !countdown);

    // The lines keep the secondary colour however often the page is drawn again (each worker
    // snapshot draws it), instead of fading a little more each time, also when it was drawn while
    // another page was on screen and this one disabled.
    page.setEnabled(false);
    for (int snapshot = 0; snapshot < 5; ++snapshot)
        publish();
    EXPECT_TRUE(
        run(io, runtime->updateSettings([](AppSettings& settings) { settings.countdownSeconds = 9; })));
    page.setEnabled(true);
    const QColor secondary = ui::DesignColors::secondaryLabel(page.palette());
    EXPECT_EQ(message->palette().color(QPalette::WindowText), secondary);
    EXPECT_EQ(page.loginStatus().palette().color(QPalette::WindowText), secondary);
}

TEST_F(SettingsPagesFixture, TheLoginSwitchRegistersOnlyAChangeOfState) {
    const auto entry = folder / "autostart" / "corvane.desktop";
    const auto loginItem = std::make_shared<platform::AutostartLoginItem>(entry, "/usr/bin/corvane");
    const auto model = GeneralSettingsModel::create(loginItem, coordinator, io.get_executor());
    EXPECT_EQ(model->loginStatus().get(), std::nullopt);
    model->setLaunchAtLogin(false); // already off: nothing is done, and nothing is confirmed
    EXPECT_EQ(model->loginStatus().get(), std::nullopt);
    model->setLaunchAtLogin(true);
    EXPECT_TRUE(std::filesystem::exists(entry));
    EXPECT_EQ(model->loginStatus().get(), "Saved");

    // Changed elsewhere meanwhile: the switch's change finds it done and does nothing.
    loginItem->setEnabled(false);
    model->setLaunchAtLogin(false);
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(model->launchAtLogin().get());
}

TEST_F(SettingsPagesFixture, KeepAwakeSendsTheConfigurationAndASecondQuickChangeIsRefused) {
    ui::GeneralPage page(runtime, coordinator, refusingLoginItem(), io.get_executor());
    page.show();
    page.model().saveKeepAwake(true); // no snapshot: nothing is sent, no status
    drain(io);
    EXPECT_TRUE(worker.sent.empty());
    EXPECT_FALSE(page.awakeStatus().isVisible());

    publish();
    EXPECT_TRUE(page.keepAwakeSwitch().isVisible());
    EXPECT_FALSE(page.keepAwakeSwitch().isChecked());
    testing::Gate& held = worker.hold(0);
    page.keepAwakeSwitch().click();
    drain(io);
    page.keepAwakeSwitch().click();
    drain(io);
    EXPECT_EQ(page.awakeStatus().text(),
              "Couldn\u2019t save: Another action is finishing. Try again shortly.");
    held.open();
    drain(io);
    EXPECT_EQ(worker.sent, (std::vector<std::string>{"configure"}));
    EXPECT_TRUE(worker.state.configuration.keepAwakeOnAC);
    EXPECT_EQ(page.awakeStatus().text(), "Saved");
    EXPECT_TRUE(page.keepAwakeSwitch().isChecked());
}

TEST_F(SettingsPagesFixture, TheGeneralPagesStatusLinesShowWithoutMovingAnyControl) {
    const auto loginItem = std::make_shared<platform::AutostartLoginItem>(
        folder / "autostart" / "corvane.desktop", "/usr/bin/corvane");
    ui::GeneralPage page(runtime, coordinator, loginItem, io.get_executor());
    page.resize(700, 800);
    page.show();
    publish();
    QCoreApplication::processEvents();
    const std::vector<QWidget*> controls{&page.loginSwitch(), &page.countdownSwitch(),
                                         &page.keepAwakeSwitch(), &page.shortcutRow(0), &page.shortcutRow(2)};
    const auto places = [&] {
        QCoreApplication::processEvents();
        std::vector<QRect> found;
        for (QWidget* control : controls)
            found.push_back(QRect(control->mapTo(&page, QPoint(0, 0)), control->size()));
        return found;
    };
    const std::vector<QRect> before = places();

    // Each switch in turn, as a user clicks them one after the other: each confirmation appears
    // in room kept for it.
    page.loginSwitch().click();
    drain(io);
    EXPECT_EQ(page.loginStatus().text(), "Saved");
    EXPECT_EQ(places(), before) << "the login switch's status moved the controls";
    page.countdownSwitch().click();
    drain(io);
    EXPECT_TRUE(page.findChild<QLabel*>("settings-save-message")->isVisible());
    EXPECT_EQ(places(), before) << "the save status moved the controls";
    page.keepAwakeSwitch().click();
    drain(io);
    EXPECT_EQ(page.awakeStatus().text(), "Saved");
    EXPECT_EQ(places(), before) << "the keep-awake status moved the controls";
}

TEST_F(SettingsPagesFixture, TheAutomationPageSavesItsSwitchesAndOpensWhereEachIsSetUp) {
    std::vector<std::string> opened;
    ui::AutomationPage page(
        runtime, coordinator, io.get_executor(),
        [&](SetupSection section) {
            opened.push_back(section == SetupSection::cursor ? "cursor" : "claude");
        },
        [&] { opened.emplace_back("accounts"); });
    page.resize(700, 900);
    page.show();
    EXPECT_EQ(page.cursorLine().text(), "Setup required before approval assistance is available");

    EXPECT_TRUE(run(io, runtime->updateSettings([](AppSettings& settings) {
        settings.hooksEnabled = true;
        settings.iTermScreensEnabled = true;
    })));
    EXPECT_TRUE(page.claudeSwitch().isChecked());
    page.claudeSwitch().click();
    drain(io);
    EXPECT_FALSE(savedSettings()->hooksEnabled);
    EXPECT_FALSE(savedSettings()->iTermScreensEnabled);
    EXPECT_FALSE(page.claudeSwitch().isChecked());

    // Writing the value already in force saves nothing, even after a failure.
    defaults->failSynchronize = true;
    page.codexSwitch().click();
    drain(io);
    const bool codexInForce = runtime->settings().get().codexContinuationEnabled;
    EXPECT_EQ(page.codexSwitch().isChecked(), codexInForce);
    const auto writes = defaults->synchronizations;
    EXPECT_TRUE(run(io, runtime->updateSettings([codexInForce](AppSettings& settings) {
        settings.codexContinuationEnabled = codexInForce;
    })));
    EXPECT_EQ(defaults->synchronizations, writes);
    EXPECT_EQ(page.findChild<QLabel*>("settings-save-message")->text(),
              QString::fromUtf8(couldNotSave.data()));

    worker.state.cursor = CursorSnapshot{};
    worker.state.cursor->desktopApprovals = AgentCapability{true, "Ready"};
    worker.state.cursor->approvals = AgentCapability{true, "Native CLI permission countdown qualified"};
    publish();
    EXPECT_EQ(page.cursorLine().text(), "Approval check recorded");
    testing::saveScreenshot(page, "settings-automation-page");

    page.reviewCursorButton().click();
    page.setUpClaudeButton().click();
    page.manageAllowanceButton().click();
    EXPECT_EQ(opened, (std::vector<std::string>{"cursor", "claude", "accounts"}));
}

// Claude Code's setup is offered until its prompts reach Corvane through the hook, and is there to
// be reviewed once they do.
TEST_F(SettingsPagesFixture, TheAutomationPageOffersClaudeCodesSetupUntilTheHookAnswers) {
    ui::AutomationPage page(
        runtime, coordinator, io.get_executor(), [](SetupSection) {}, [] {});
    page.resize(700, 900);
    page.show();
    ASSERT_TRUE(
        run(io, runtime->updateSettings([](AppSettings& settings) { settings.hooksEnabled = true; })));
    drain(io);
    ASSERT_TRUE(health(SourceID::hooks)) << "the hook source does not run";
    ASSERT_TRUE(std::holds_alternative<sourceStatus::Ready>(health(SourceID::hooks)->status));
    EXPECT_EQ(page.setUpClaudeButton().text(), "Set up Claude Code") << "the hook is not installed yet";

    runtime->setup()->hookState().set(ClaudeHookInstaller::State::installed);
    EXPECT_EQ(page.setUpClaudeButton().text(), "Review Claude Code setup");
    QCoreApplication::processEvents();
    EXPECT_GE(page.setUpClaudeButton().width(), page.setUpClaudeButton().sizeHint().width())
        << "the button cuts its new title";
    testing::saveScreenshot(page, "settings-automation-page-hook-answers");

    ASSERT_TRUE(
        run(io, runtime->updateSettings([](AppSettings& settings) { settings.hooksEnabled = false; })));
    EXPECT_EQ(page.setUpClaudeButton().text(), "Set up Claude Code");
}

// The routing snapshot of one verified Codex account with fresh usage on a weekly window.
RoutingSnapshot oneAccount(double usedPercent, Date observedAt) {
    AccountContext account = samples::account(1);
    account.name = "Work";
    account.budget =
        AccountBudget{.includedOnlyConfirmed = true,
                      .caps = {AllowanceCap{.durationMinutes = AllowanceCap::weeklyMinutes, .percent = 50}}};
    RoutingSnapshot routing;
    routing.accounts = {account};
    routing.observations = {AccountObservation{
        .accountID = account.id,
        .allowance = samples::allowance({samples::window("weekly", usedPercent, 10080)}, observedAt),
        .capability = {true, "Ready"},
        .observedAt = observedAt}};
    return routing;
}

// A window's name stays whole on a narrow page: "5-hour · codex/primary" wraps between its words,
// not after its slash, and is read out as it is. It wraps only where the line beside the usage has
// no room for it.
TEST_F(SettingsPagesFixture, AnAccountCardsWindowNameWrapsOnlyWhereItMustAndBetweenItsWords) {
    clock->set(samples::now);
    DashboardNavigation navigation;
    ui::AccountsPage page(coordinator, navigation, clock, io.get_executor(), [](SetupSection) {});
    page.resize(300, 700);
    page.show();
    RoutingSnapshot routing = oneAccount(10, samples::now);
    routing.observations[0].allowance->windows = {samples::window("codex/primary", 42, 300)};
    worker.state.routing = routing;
    publish();
    ASSERT_EQ(page.cards().size(), 1u);
    ASSERT_EQ(page.cards()[0]->windowRows().size(), 1u);
    const QLabel& label = page.cards()[0]->windowRows()[0]->label;
    EXPECT_EQ(label.accessibleName(), QStringLiteral("5-hour \u00b7 codex/primary"));
    EXPECT_EQ(ui::withoutWordJoiners(label.text()), label.accessibleName());
    // Where the line has room for the name beside the usage, the name keeps to one line; where it
    // has not, it wraps.
    const int lineHeight = label.fontMetrics().lineSpacing();
    QCoreApplication::processEvents();
    EXPECT_LT(label.height(), 2 * lineHeight) << "the name wraps although the line has room";
    testing::saveScreenshot(page, "settings-accounts-window-name-narrow");
    page.resize(230, 700);
    QCoreApplication::processEvents();
    EXPECT_GE(label.height(), 2 * lineHeight) << "the name runs past the line's room";
}

TEST_F(SettingsPagesFixture, TheAccountsPageShowsTheEmptyStateUntilAnAccountIsVerified) {
    DashboardNavigation navigation;
    std::vector<SetupSection> opened;
    ui::AccountsPage page(coordinator, navigation, clock, io.get_executor(),
                          [&](SetupSection section) { opened.push_back(section); });
    page.resize(700, 700);
    page.show();
    EXPECT_TRUE(page.emptyState().isVisible());
    EXPECT_TRUE(page.setUpConnectionsButton().isVisible());
    EXPECT_TRUE(page.cards().empty());
    EXPECT_FALSE(page.unverifiedNote().isVisible());
    EXPECT_FALSE(page.issue().isVisible());
    testing::saveScreenshot(page, "settings-accounts-empty");
    page.setUpConnectionsButton().click();
    EXPECT_EQ(opened, (std::vector<SetupSection>{SetupSection::connections}));

    RoutingSnapshot routing = oneAccount(10, samples::now);
    routing.accounts[0].scopeVerified = false;
    routing.issue = "Routing journal unreadable";
    worker.state.routing = routing;
    publish();
    EXPECT_FALSE(page.emptyState().isVisible());
    EXPECT_TRUE(page.cards().empty());
    EXPECT_TRUE(page.unverifiedNote().isVisible());
    EXPECT_TRUE(page.reviewConnectionsButton().isVisible());
    EXPECT_EQ(page.issue().text(), "Routing journal unreadable");
    EXPECT_TRUE(page.reviewSetupButton().isVisible());
}

TEST_F(SettingsPagesFixture, AnAccountCardShowsUsagePolicyAndConnectionsAndEditsTheCeiling) {
    clock->set(samples::now);
    DashboardNavigation navigation;
    std::vector<SetupSection> opened;
    ui::AccountsPage page(coordinator, navigation, clock, io.get_executor(),
                          [&](SetupSection section) { opened.push_back(section); });
    page.resize(700, 900);
    page.show();
    QApplication::setActiveWindow(&page);
    worker.state.routing = oneAccount(120, samples::now);
    publish();
    ASSERT_EQ(page.cards().size(), 1u);
    ui::AccountSummaryCard& card = *page.cards()[0];
    ASSERT_EQ(card.windowRows().size(), 1u);
    EXPECT_EQ(card.windowRows()[0]->used.text(), "120.0% used");
    EXPECT_EQ(card.windowRows()[0]->bar.value(), 100);
    EXPECT_EQ(card.savedPolicy().text(), "Saved policy: 50% weekly");
    EXPECT_EQ(card.billing().text(), "Included only");
    // A reading above 100 percent cannot be believed: the card waits for a fresh one.
    EXPECT_EQ(card.usageText().text(), "Waiting for fresh usage");
    ASSERT_EQ(card.connectionRows().size(), 1u);
    EXPECT_EQ(card.connectionRows()[0]->status.text(), "Connection check recorded");
    EXPECT_EQ(card.ceiling().text(), "50");
    // Its moments are written as every window writes them.
    EXPECT_EQ(card.windowRows()[0]->resets.text().toStdString(),
              "Resets " + shownDate(worker.state.routing->observations[0].allowance->windows[0].resetsAt));
    testing::saveScreenshot(page, "settings-accounts-card");

    // The usage label follows the clock alone, once a second.
    worker.state.routing = oneAccount(10, samples::now);
    publish();
    EXPECT_EQ(card.usageText().text(), "Usage is current");
    EXPECT_EQ(card.usageTimer().interval(), 1000);
    EXPECT_TRUE(card.usageTimer().isActive());
    clock->advance(61);
    card.redrawUsage();
    EXPECT_EQ(card.usageText().text(), "Waiting for fresh usage");

    // Nothing was edited yet: no save is confirmed, on opening or on leaving the field untouched,
    // and the line's room is kept for the confirmation to come.
    EXPECT_FALSE(card.message().isVisible());
    card.ceiling().setFocus();
    card.ceiling().clearFocus();
    drain(io);
    EXPECT_FALSE(card.message().isVisible()) << card.message().text().toStdString();
    const int switchTop = card.includedSwitch().mapTo(&card, QPoint(0, 0)).y();
    // The rows below are made again with each snapshot: their place is that of the row shown now.
    const auto connectionTop = [&card] {
        return card.connectionRows().front()->mapTo(&card, QPoint(0, 0)).y();
    };
    const int connectionBefore = connectionTop();

    // Typing marks an edit; Return commits, and leaving the field finds nothing left to write.
    card.ceiling().setFocus();
    card.ceiling().selectAll();
    QTest::keyClicks(&card.ceiling(), "40");
    EXPECT_EQ(card.message().text(), "Editing");
    EXPECT_EQ(card.savedPolicy().text(), "Saved policy: 50% weekly");
    QTest::keyClick(&card.ceiling(), Qt::Key_Return);
    drain(io);
    card.ceiling().clearFocus();
    drain(io);
    ASSERT_EQ(worker.sent, (std::vector<std::string>{"routing"}));
    EXPECT_EQ(card.message().text(), "Saved");
    EXPECT_TRUE(card.message().isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(card.includedSwitch().mapTo(&card, QPoint(0, 0)).y(), switchTop);
    EXPECT_EQ(connectionTop(), connectionBefore) << "the confirmation moved the rows below";

    // A refused ceiling says why, and offers the saved policy alone.
    QTest::keyClicks(&card.ceiling(), "x");
    QTest::keyClick(&card.ceiling(), Qt::Key_Return);
    drain(io);
    EXPECT_EQ(card.message().text().toStdString(), AccountBudgetDraft::invalidCapMessage);
    EXPECT_FALSE(card.retryButton().isVisible());
    card.useSavedButton().click();
    EXPECT_EQ(card.ceiling().text(), "40");
    EXPECT_FALSE(card.error().isVisible());

    // The billing note changes with the confirmation and keeps to one line: nothing below it moves.
    RoutingSnapshot unconfirmed = oneAccount(10, samples::now);
    unconfirmed.accounts[0].budget.includedOnlyConfirmed = false;
    worker.state.routing = unconfirmed;
    publish();
    QCoreApplication::processEvents(); // the card's layout settles
    EXPECT_EQ(card.billing().text(), "Confirm included billing");
    const int ceilingTop = card.ceiling().mapTo(&card, QPoint(0, 0)).y();
    worker.state.routing = oneAccount(10, samples::now);
    publish();
    QCoreApplication::processEvents();
    EXPECT_EQ(card.billing().text(), "Included only");
    EXPECT_EQ(card.ceiling().mapTo(&card, QPoint(0, 0)).y(), ceilingTop);

    // The same card (and draft) stays through later snapshots.
    publish();
    EXPECT_EQ(page.cards()[0].get(), &card);
}

// One account whose billing is not confirmed yet, with "Docs", a message that waits for the
// confirmation, and a message of another account that waits for its own.
void waitForBilling(testing::ScriptedWorker& worker) {
    RoutingSnapshot routing = oneAccount(10, samples::now);
    routing.accounts[0].budget.includedOnlyConfirmed = false;
    worker.state.routing = routing;
    ContinuationAction held;
    held.id = samples::uuid(41);
    held.thread = ConversationRef::fromKey("thread-docs");
    held.name = "Docs";
    held.state = ContinuationState::waiting;
    held.reason = std::string(AccountBudget::unconfirmedBilling);
    held.due = samples::now;
    ContinuationAction other = held; // of another account
    other.id = samples::uuid(42);
    other.name = "Elsewhere";
    other.accountContextID = samples::uuid(43);
    worker.state.actions = {held, other};
}

std::unique_ptr<ui::AccountsPage> SettingsPagesFixture::accountsPageWaitingForBilling() {
    clock->set(samples::now);
    auto page = std::make_unique<ui::AccountsPage>(coordinator, accountsNavigation, clock, io.get_executor(),
                                                   [](SetupSection) {});
    page->resize(700, 900);
    page->show();
    QApplication::setActiveWindow(page.get());
    waitForBilling(worker);
    publish();
    return page;
}

// The worker stores the confirmed policy and sends the messages that waited for it.
void storeConfirmation(testing::ScriptedWorker& worker) {
    worker.state.routing->accounts[0].budget.includedOnlyConfirmed = true;
    for (ContinuationAction& action : worker.state.actions) {
        action.state = ContinuationState::queued;
        action.submittedAt = samples::now;
    }
}

// Ticking "Included allowance confirmed" from the keyboard leaves the keyboard on the box through
// the save that disables it. The message that waited for the confirmation goes once it is saved,
// and the card says so under the box, in room kept for it from the tick on.
TEST_F(SettingsPagesFixture, ConfirmingTheBillingKeepsTheKeyboardAndSaysWhatWasSent) {
    const std::unique_ptr<ui::AccountsPage> page = accountsPageWaitingForBilling();
    ASSERT_EQ(page->cards().size(), 1u);
    ui::AccountSummaryCard& card = *page->cards()[0];
    QCheckBox& box = card.includedSwitch();
    box.setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    const auto top = [&card](const QWidget& widget) { return widget.mapTo(&card, QPoint(0, 0)).y(); };
    const int connectionsTop = top(card.connectionRows().front()->title);

    testing::Gate& saving = worker.hold(worker.calls);
    QTest::keyClick(&box, Qt::Key_Space);
    drain(io);
    ASSERT_EQ(worker.sent.back(), "routing");
    EXPECT_FALSE(box.isEnabled()) << "the box is disabled while its change is saved";
    EXPECT_TRUE(card.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &card)
        << "the keyboard left the card";
    storeConfirmation(worker);
    saving.open();
    drain(io);
    QCoreApplication::processEvents();
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(QApplication::focusWidget(), &box) << "the keyboard is not back on the box";
    EXPECT_EQ(card.message().text(), "Saved");
    EXPECT_TRUE(card.sentLine().isVisible());
    EXPECT_EQ(card.sentLine().text(), "Sent the message that waited for this confirmation: Docs");
    EXPECT_EQ(top(card.connectionRows().front()->title), connectionsTop) << "the line moved the rows below";
    testing::saveScreenshot(*page, "settings-accounts-billing-confirmed");
}

// Once the billing is confirmed, a ceiling that is refused says its one sentence where the card's
// outcome shows, in place of the line that told which messages went, and offers no retry, since
// nothing was tried; the keyboard stays in the field. "Use saved policy" writes nothing, says that
// it showed the saved policy again and keeps the keyboard on itself. A failed save is retried
// from the keyboard, which goes back to the ceiling once the retry's buttons go.
TEST_F(SettingsPagesFixture, ARefusedCeilingSaysItsOneSentenceAndTheKeyboardStaysInTheCard) {
    const std::unique_ptr<ui::AccountsPage> page = accountsPageWaitingForBilling();
    ASSERT_EQ(page->cards().size(), 1u);
    ui::AccountSummaryCard& card = *page->cards()[0];
    const auto focused = [] { return QApplication::focusWidget(); };
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(focused(), key);
        drain(io);
    };
    card.includedSwitch().setFocus(Qt::TabFocusReason);
    QTest::keyClick(&card.includedSwitch(), Qt::Key_Space);
    storeConfirmation(worker);
    drain(io);
    ASSERT_TRUE(card.sentLine().isVisible());
    const std::size_t written = worker.commands.size();

    press(Qt::Key_Backtab);
    ASSERT_EQ(focused(), &card.ceiling());
    card.ceiling().selectAll();
    QTest::keyClicks(&card.ceiling(), "0");
    press(Qt::Key_Return);
    EXPECT_EQ(worker.commands.size(), written) << "the refused ceiling was sent";
    EXPECT_FALSE(card.sentLine().isVisible()) << "the confirmation's line outlived the new edit";
    EXPECT_EQ(card.message().text().toStdString(), AccountBudgetDraft::invalidCapMessage);
    EXPECT_FALSE(card.error().isVisible()) << "a second line says it again";
    EXPECT_FALSE(card.retryButton().isVisible()) << "the refused ceiling is offered again";
    EXPECT_TRUE(card.useSavedButton().isVisible());
    EXPECT_EQ(focused(), &card.ceiling());
    testing::saveScreenshot(*page, "settings-accounts-ceiling-refused");

    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), &card.useSavedButton());
    press(Qt::Key_Space);
    EXPECT_EQ(worker.commands.size(), written) << "the saved policy was written";
    EXPECT_EQ(card.message().text(), "Showing the saved allowance policy again.");
    EXPECT_EQ(card.ceiling().text(), "50");
    EXPECT_EQ(focused(), &card.useSavedButton()) << "the keyboard left the button";
    testing::saveScreenshot(*page, "settings-accounts-saved-policy-again");

    // The switch changed while its save fails, and retried from the keyboard.
    card.includedSwitch().setFocus(Qt::TabFocusReason);
    worker.failures[worker.calls] = "Another action is finishing. Try again shortly.";
    press(Qt::Key_Space);
    ASSERT_TRUE(card.retryButton().isVisible());
    press(Qt::Key_Tab);
    ASSERT_EQ(focused(), &card.retryButton());
    press(Qt::Key_Space);
    EXPECT_EQ(worker.sent.back(), "routing");
    EXPECT_EQ(card.message().text(), "Saved");
    EXPECT_FALSE(card.retryButton().isVisible());
    EXPECT_EQ(focused(), &card.ceiling()) << "the keyboard did not go back to the ceiling";
}

// "Included allowance confirmed" shows what is saved: ticked without a ceiling that can be saved,
// it says the card's one sentence and goes back, and nothing is written. "Use saved policy" is
// offered only where a policy is saved to go back to.
TEST_F(SettingsPagesFixture, ATickThatCannotBeSavedIsRefusedAndTheBoxGoesBack) {
    const AccountBudget none{};
    const AccountBudget fifty{
        .caps = {AllowanceCap{.durationMinutes = AllowanceCap::weeklyMinutes, .percent = 50}}};
    const struct {
        const char* name;
        AccountBudget saved;
        const char* typed; // with Return; none: the ceiling is left as shown
        const char* savedPolicy;
    } cases[] = {
        {"no policy, a ceiling of 0", none, "0", "Saved policy: none yet"},
        {"no policy, no ceiling", none, nullptr, "Saved policy: none yet"},
        {"a policy, a ceiling of 0", fifty, "0", "Saved policy: 50% weekly"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        DashboardNavigation navigation; // a draft of its own
        ui::AccountsPage page(coordinator, navigation, clock, io.get_executor(), [](SetupSection) {});
        page.resize(700, 900);
        page.show();
        QApplication::setActiveWindow(&page);
        RoutingSnapshot routing = oneAccount(10, samples::now);
        routing.accounts[0].budget = each.saved;
        worker.state.routing = routing;
        publish();
        ASSERT_EQ(page.cards().size(), 1u);
        ui::AccountSummaryCard& card = *page.cards()[0];
        const std::size_t written = worker.commands.size();
        if (each.typed) {
            card.ceiling().setFocus();
            card.ceiling().selectAll();
            QTest::keyClicks(&card.ceiling(), each.typed);
            QTest::keyClick(&card.ceiling(), Qt::Key_Return);
            drain(io);
        }

        card.includedSwitch().click();
        drain(io);
        EXPECT_EQ(worker.commands.size(), written) << "the refused tick was written";
        EXPECT_FALSE(card.includedSwitch().isChecked()) << "the box shows a tick that is not saved";
        EXPECT_EQ(card.message().text().toStdString(), AccountBudgetDraft::invalidCapMessage);
        EXPECT_TRUE(card.message().isVisible());
        EXPECT_EQ(card.savedPolicy().text().toStdString(), each.savedPolicy);
        EXPECT_EQ(card.useSavedButton().isVisible(), !each.saved.caps.empty())
            << "\"Use saved policy\" offered with no policy saved";
        EXPECT_FALSE(card.retryButton().isVisible()) << "the refused tick is offered again";
        if (each.typed && each.saved.caps.empty())
            testing::saveScreenshot(page, "settings-accounts-tick-refused");
    }
}

} // namespace
} // namespace corvane::settingsPagesTests
