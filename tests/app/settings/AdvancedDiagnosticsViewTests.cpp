#include "app/SetupCoordinator.hpp"
#include "app/presentation/ShownDate.hpp"
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/settings/AdvancedDiagnosticsView.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <string>

namespace corvane::advancedDiagnosticsViewTests {
namespace {

using samples::uuid;

struct DiagnosticsViewTest : testing::SettingsModelTest {
    testing::OffscreenApplication application;
    testing::TemporaryDirectory folder;
    asio::thread_pool background{1};
    std::shared_ptr<SetupCoordinator> setup = SetupCoordinator::create(
        io.get_executor(), background.get_executor(),
        {AppPaths(folder / "support"), folder / "claude" / "settings.json",
         folder / "bundle" / "corvane-hook"},
        std::make_shared<testing::RecordingLogger>(),
        AutomationServices{.check = [](std::string_view, bool) { return AutomationPermission::granted; },
                           .openPrivacySettings = [] {}});
    Published<bool> paused{false};
    std::shared_ptr<testing::ManualClock> clock =
        std::make_shared<testing::ManualClock>(Date::fromUnixSeconds(1'798'181'280)); // 2026-12-25T06:48Z
    // The rules as the Mac has them: tests/app/settings/PlatformReachTests.cpp shows this system's.
    std::shared_ptr<AdvancedDiagnosticActions> panel = AdvancedDiagnosticActions::create(
        io.get_executor(), coordinator, paused, clock, PlatformReach::mac());
    std::unique_ptr<ui::AdvancedDiagnosticsView> view;
    const std::string chat = uuid(7).text();

    DiagnosticsViewTest() {
        worker.state.chats =
            std::vector<CodexThreadState>{{.id = ConversationRef::fromKey(chat), .name = "Refactor"}};
        worker.state.configuration.executable = "/opt/codex/bin/codex";
        worker.state.configuration.codexHome = "/home/me/.codex";
        worker.state.connection = "Compatibility mode: reading local session files because the structured "
                                  "Codex socket at /home/me/.codex/app-server-control.sock did not answer";
        worker.state.lastScan = Date::fromUnixSeconds(1'765'000'000);
    }
    ~DiagnosticsViewTest() override {
        view.reset();
        background.join();
    }

    void showView() {
        view = std::make_unique<ui::AdvancedDiagnosticsView>(panel, *setup, ui::DashboardDialogs{});
        view->resize(560, 900);
        view->show();
        testing::drain(io);
    }
};

TEST_F(DiagnosticsViewTest, ShowsTheCompatibilityRestartDisabledWhilePausedAndSendsOnlyWhatWasReviewed) {
    showView();
    // Coming on screen asked for chats; the answer brought the snapshot and the saved override.
    EXPECT_EQ(worker.sent.front(), "discover");
    EXPECT_TRUE(view->diagnostics().isVisible());
    EXPECT_TRUE(view->diagnostics().compatibility.isVisible());
    EXPECT_TRUE(view->diagnostics().restart.button().isEnabled());
    EXPECT_EQ(view->diagnostics().codexHome.command(), "Codex home: /home/me/.codex");
    // The last scan is written as every window writes a moment.
    EXPECT_EQ(view->diagnostics().lastScan.valueText().toStdString(), shownDate(*worker.state.lastScan));
    // The long connection text wraps within the panel; its tooltip holds it whole.
    ui::settleLayouts(*view);
    const QLabel& connection = view->diagnostics().connection.value();
    EXPECT_EQ(testing::shownToolTip(connection.toolTip()), worker.state.connection);
    EXPECT_LE(connection.mapTo(view.get(), QPoint(connection.width(), 0)).x(), view->width());
    EXPECT_GE(connection.height(), 2 * connection.fontMetrics().lineSpacing());
    // Both fields are named beside them, also once they hold text and their placeholders are gone.
    for (const auto& [title, field] : {std::pair{&view->manual().messageTitle, &view->manual().message},
                                       std::pair{&view->manual().minutesTitle, &view->manual().minutes}}) {
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->buddy(), field);
        EXPECT_LT(title->mapTo(view.get(), QPoint(0, 0)).y(), field->mapTo(view.get(), QPoint(0, 0)).y());
    }
    // A disabled button says why beside it, where it is read without a hover, and an enabled one
    // carries no stale reason.
    const auto reason = [](const ui::ReasonedButton& button) {
        return button.reason().isVisible() ? button.reason().text().toStdString() : std::string();
    };
    EXPECT_EQ(reason(view->manual().reviewSend), "Choose a chat above first.");
    EXPECT_EQ(view->manual().reviewSend.button().accessibleDescription().toStdString(),
              "Choose a chat above first.");
    paused.set(true);
    EXPECT_FALSE(view->diagnostics().restart.button().isEnabled());
    EXPECT_FALSE(view->manual().reviewSend.button().isEnabled());
    EXPECT_EQ(reason(view->diagnostics().restart), "Resume automation to connect it.");
    EXPECT_EQ(reason(view->manual().reviewSend), "Resume automation to send a message.");
    testing::saveScreenshot(*view, "diagnostics-panel-compatibility");
    paused.set(false);

    panel->chat().set(chat);
    EXPECT_TRUE(view->manual().reviewSend.button().isEnabled());
    view->manual().minutes.setText("0");
    Q_EMIT view->manual().minutes.textEdited("0");
    EXPECT_FALSE(view->manual().schedule.button().isEnabled());
    EXPECT_EQ(reason(view->manual().schedule), "Enter a delay from 1 to 1440 minutes.");
    // The reason sits beside its button, on its line.
    const QWidget& beside = view->manual().schedule.reason();
    const QWidget& scheduleButton = view->manual().schedule.button();
    EXPECT_GT(beside.mapTo(view.get(), QPoint()).x(), scheduleButton.mapTo(view.get(), QPoint()).x());
    EXPECT_LT(beside.mapTo(view.get(), QPoint()).y(),
              scheduleButton.mapTo(view.get(), QPoint(0, scheduleButton.height())).y());
    EXPECT_TRUE(view->manual().reviewSend.button().isEnabled());
    EXPECT_EQ(reason(view->manual().reviewSend), "");
    EXPECT_TRUE(view->manual().reviewSend.button().accessibleDescription().isEmpty());

    view->manual().reviewSend.button().click();
    ASSERT_NE(view->sendReview(), nullptr);
    EXPECT_EQ(view->sendReview()->title().text(), "Send this reviewed message?");
    EXPECT_EQ(view->sendReview()->message().text(),
              "Refactor\nContinue.\nThe exact account, allowance and native delivery checks still apply.");
    testing::saveScreenshot(*view->sendReview(), "diagnostics-send-review");
    view->sendReview()->cancelButton().click();
    EXPECT_EQ(view->sendReview(), nullptr);
    testing::drain(io);
    EXPECT_EQ(worker.sent.size(), 1u);

    view->diagnostics().restart.button().click();
    ASSERT_NE(view->restartReview(), nullptr);
    EXPECT_EQ(view->restartReview()->title().text(), "Connect Codex desktop status?");
    testing::saveScreenshot(*view->restartReview(), "diagnostics-restart-review");
    worker.state.connection = "Connected to Codex desktop";
    view->restartReview()->actionButton().click();
    testing::drain(io);
    EXPECT_EQ(worker.sent.back(), "connectCodexDesktop");
    EXPECT_EQ(view->manual().feedback.text(), "Connected to Codex desktop");
    EXPECT_FALSE(view->diagnostics().compatibility.isVisible());
}

// The Codex home is copied from here into a terminal: however deep its path and however narrow the
// panel, the path stays whole on its line, and the keys copy the line as it reads.
TEST_F(DiagnosticsViewTest, TheCodexHomesPathStaysWholeAndIsCopiedAsItReads) {
    worker.state.configuration.codexHome =
        "/srv/home/samantha-longfellow/work/clients/acme-corporation/codex-home";
    showView();
    view->resize(320, 900);
    QCoreApplication::processEvents();
    const std::string shown = "Codex home: " + worker.state.configuration.codexHome;
    QWidget& home = view->diagnostics().codexHome;
    EXPECT_EQ(testing::wordsOf(testing::drawnLines(home)), testing::wordsOf({shown}));
    EXPECT_EQ(testing::copiedWithKeys(home), shown);
}

// "Schedule message" asks to schedule, and says that the message goes later and when; Return
// there cancels, as in every question whose action hands something to an agent. Approved, the
// keyboard stays at the button the user pressed while the timer is sent, and is on it again after.
TEST_F(DiagnosticsViewTest, AScheduledMessageIsReviewedAsOneThatGoesLaterAndTheFocusStaysPut) {
    const testing::ScopedEnvironment locale("LC_ALL", "en_US.UTF-8");
    const testing::ScopedEnvironment zone("TZ", "UTC");
    showView();
    panel->chat().set(chat);
    ui::ReasonedButton& schedule = view->manual().schedule;
    ASSERT_TRUE(schedule.button().isEnabled());
    schedule.button().setFocus();
    const std::size_t before = worker.sent.size();

    schedule.button().click();
    ui::ConfirmationDialog* sheet = view->sendReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title().text(), "Schedule this reviewed message?");
    EXPECT_EQ(
        sheet->message().text().toStdString(),
        "Refactor\nContinue.\nNot sent now: it goes 30 minutes after you approve, at about Dec 25, 2026, "
        "7:18\u202FAM.\nThe exact account, allowance and native delivery checks still apply.");
    EXPECT_EQ(sheet->actionButton().text(), "Schedule message");
    testing::saveScreenshot(*sheet, "diagnostics-schedule-review");
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->sendReview(), nullptr);
    testing::drain(io);
    EXPECT_EQ(worker.sent.size(), before) << "Return schedules nothing";
    EXPECT_EQ(view->focusWidget(), &schedule.button());

    schedule.button().click();
    sheet = view->sendReview();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Tab);
    QTest::keyClick(sheet->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(view->sendReview(), nullptr);
    // While the timer is on its way the button is disabled; the keyboard stays in its row, not in
    // the override field below.
    EXPECT_FALSE(schedule.button().isEnabled());
    EXPECT_EQ(view->focusWidget(), &schedule);
    EXPECT_TRUE(schedule.reason().isVisible());
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(),
              WorkerCommand(workerCommand::Schedule{ChatDesignation(chat), "Continue.", 30}));
    EXPECT_TRUE(schedule.button().isEnabled());
    EXPECT_EQ(view->focusWidget(), &schedule.button());
}

TEST_F(DiagnosticsViewTest, ReopeningReplacesAnUnappliedOverrideAndAsksForChats) {
    showView();
    EXPECT_EQ(view->diagnostics().executable.text(), "");
    view->hide();
    view->show(); // the snapshot is there now
    testing::drain(io);
    EXPECT_EQ(view->diagnostics().executable.text(), "/opt/codex/bin/codex");
    view->diagnostics().executable.setText("/typed/codex");
    Q_EMIT view->diagnostics().executable.textEdited("/typed/codex");
    view->hide();
    view->show();
    EXPECT_EQ(view->diagnostics().executable.text(), "/opt/codex/bin/codex");
    testing::drain(io);
    EXPECT_EQ(worker.sent, (std::vector<std::string>{"discover", "discover", "discover"}));
}

} // namespace
} // namespace corvane::advancedDiagnosticsViewTests
