/*
 * Drives the real overview page over a test runtime and checks what its widgets say and do. A test
 * puts prompts, activities or a worker snapshot into the runtime, calls open() to build the page,
 * and reads the widgets through view(), which first lets the page catch up. Work started on the
 * runtime needs drain(io) before its result can be seen. The effects of clicks are read from two
 * records: opened holds where the page asked to go, and trace holds the calls that reached the
 * continuation side.
 */
#include "app/ui/CompactActivityRow.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "app/ui/OverviewView.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/Agent.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/core/PlatformWording.hpp"
#include "engine/approval/ApprovalEngine.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/DashboardFixture.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/TestIconTheme.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QString>
#include <gtest/gtest.h>
#include <utility>

namespace corvane::ui::overviewViewTests {
namespace {

using testing::drain;

// Adds the page and a record of its navigation to the dashboard fixture. The page's callbacks
// write into opened instead of going anywhere, so a test can compare the exact sequence of
// requests.
struct OverviewFixture : testing::DashboardFixture {
    std::vector<std::string> opened; // "navigate: <route>", "setup: cursor" or "setup: connections"
    // Empty until open(), so view() must not be called before it. As a member of the derived
    // fixture it is destroyed before the members of the base, among them the runtime and clock it
    // was given.
    std::unique_ptr<OverviewView> page;

    // The runtime starts before the test's body, so a test can fill it before the page exists and
    // see what the page makes of state it finds on opening.
    void SetUp() override { startRuntime(); }

    // Builds the page with the two ways out of it: one for a route, one for a section of the
    // setup. Calling it again would replace the page and end the references taken from the old
    // one.
    OverviewView& open() {
        page = std::make_unique<OverviewView>(
            runtime, clock,
            [this](DashboardRoute route) { opened.push_back("navigate: " + std::string(rawValue(route))); },
            [this](SetupSection section) {
                opened.push_back(section == SetupSection::cursor        ? "setup: cursor"
                                 : section == SetupSection::connections ? "setup: connections"
                                                                        : "setup: other");
            });
        page->resize(720, 900);
        // The page has to be shown, as the clock test below expects no wake-up from a hidden page.
        page->show();
        return *page;
    }

    // The page follows the changes once per turn of the event loop: the turn runs first.
    OverviewContentView& view() {
        QCoreApplication::sendPostedEvents();
        return page->contentView();
    }

    // Makes an action due at 20000, which still lies ahead on the fixture's clock: paused, it
    // reads "original schedule". Without a failureID it is a message the user scheduled, with one
    // a retry.
    static ContinuationAction pendingAction(std::string name, std::optional<std::string> failureID = {}) {
        ContinuationAction action;
        action.id = platform::randomUuid();
        // Must come before the name is moved from in the next statement; the other way round the
        // key would be built from a moved-from string.
        action.thread = ConversationRef::fromKey("thread-" + name);
        action.name = std::move(name);
        action.state = ContinuationState::pending;
        action.failureID = std::move(failureID);
        action.due = Date{20000};
        return action;
    }
};

TEST_F(OverviewFixture, WithoutASnapshotShowsTheProductsAndTheThreeNewestActivities) {
    for (int number = 1; number <= 4; ++number)
        runtime->approvals()->appendFinished(finished(number));
    // Lets the appended entries be taken in before the page is built and reads them.
    drain(io);
    open();
    OverviewContentView& content = view();
    ASSERT_EQ(content.recentRows().size(), 3u);
    // Compared with the runtime's own first activity and not with a fixed text, so this checks the
    // order and the source of the rows and leaves the wording to others.
    EXPECT_EQ(content.recentRows()[0]->title().text().toStdString(), runtime->unifiedActivity()[0].title);
    std::vector<std::string> products;
    for (const auto& row : content.productRows())
        products.push_back(row->row.objectName().toStdString() + " " + row->title.text().toStdString());
    EXPECT_EQ(products, (std::vector<std::string>{"dashboard.codex Codex", "dashboard.cursor Cursor",
                                                  "dashboard.claude Claude CLI"}));
    // The status has to be the text the dashboard presentation gives for the same moment, so that
    // the page does not word it in its own way.
    EXPECT_EQ(content.productRows()[2]->status.text().toStdString(),
              runtime->dashboardPresentation(clock->now()).claude);
    // Allowance and next resumes both come from the worker's snapshot, and none has been published
    // here.
    EXPECT_FALSE(content.showsAllowance());
    EXPECT_FALSE(content.showsNextResumes());
    content.activityButton().click();
    EXPECT_EQ(opened, std::vector<std::string>{"navigate: activity"});
    testing::saveScreenshot(*page, "overview-no-snapshot");
}

// In a dark theme every product's symbol is drawn in the theme's text colour, Claude CLI's as
// Codex's and Cursor's, also where the desktop's icon theme has an icon of the terminal program (a
// dark filled box, as many themes draw it).
TEST_F(OverviewFixture, TheProductsSymbolsAreDrawnInTheDarkPalettesTextColour) {
    testing::TestIconTheme icons;
    // A dark icon under the name a desktop theme would use. If the page took it from the theme,
    // the symbol would come out in this colour and not in the text's.
    icons.add("utilities-terminal", QColor(0x2e, 0x34, 0x36));
    const QColor text(235, 235, 245);
    QPalette dark;
    for (const auto& [role, color] : {std::pair{QPalette::Window, QColor(50, 50, 50)},
                                      {QPalette::Base, QColor(36, 36, 36)},
                                      {QPalette::WindowText, text},
                                      {QPalette::Text, text}})
        dark.setColor(role, color);
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that follow. The dark one is set before open(), so the page is created under it.
    const QPalette original = QApplication::palette();
    QApplication::setPalette(dark);
    open();
    for (const auto& row : view().productRows()) {
        SCOPED_TRACE(row->title.text().toStdString());
        const QImage symbol = row->symbol.pixmap().toImage();
        const auto [covered, inColour] = testing::inkOf(symbol, text);
        // The right colour says little about a symbol that is hardly there, so at least a
        // sixteenth of the pixels must be covered: 16 of the 256 in a 16 by 16 image.
        EXPECT_GE(covered, symbol.width() * symbol.height() / 16) << "barely drawn";
        EXPECT_TRUE(inColour);
    }
    testing::saveScreenshot(*page, "overview-products-dark");
    QApplication::setPalette(original);
}

// A short outcome keeps to one line beside a title that wraps, so that no gap opens under the
// title's line; a long one still wraps rather than holding the row wider than the page.
TEST_F(OverviewFixture, ARecentRowsShortOutcomeKeepsToOneLineBesideALongTitle) {
    ActivityEntry left = finished(1, Agent::claudeCode,
                                  "Bash: npm run build && npm test -- --coverage --reporters=default "
                                  "--reporters=jest-junit && npm run lint");
    left.outcome = outcome::LeftForYou{"Paused"};
    runtime->approvals()->appendFinished(left);
    drain(io);
    open();
    // The narrower width leaves the title less room and would be the first to squeeze the outcome
    // into a second line.
    for (const int width : {720, 480}) {
        SCOPED_TRACE(width);
        page->resize(width, 900);
        // The new width takes effect through the layout, so the events are processed before any
        // height is read.
        QCoreApplication::processEvents();
        const CompactActivityRow& row = *view().recentRows().at(0);
        EXPECT_EQ(row.outcome().text().toStdString(), "Left for you \u2014 Paused");
        // Less than twice the line spacing means a single line. With a spacing of 16 pixels the
        // label must stay under 32, which leaves room for margins but not for a second line.
        EXPECT_LT(row.outcome().height(), 2 * row.outcome().fontMetrics().lineSpacing())
            << "the outcome wraps";
    }
    testing::saveScreenshot(*page, "overview-recent-left-for-you");
}

TEST_F(OverviewFixture, ACountdownsCancelIsNamedForItAndEndsItAtTheEnginesNextSnapshot) {
    // The request is left running and its handle kept, so that the end of the test can check that
    // the one who asked got an answer.
    const auto decision = testing::spawn(
        io, runtime->engine()->requestDecision(testing::hookPrompt("hook|1"), testing::hookDeadline));
    // The engine has to take the request in before the page opens, or there would be no countdown
    // to show yet.
    drain(io);
    open();
    ASSERT_EQ(view().countdowns().size(), 1u);
    const auto& card = *view().countdowns()[0];
    // The accessible name carries the prompt's title, so that several cancel buttons can be told
    // apart without seeing the cards they are on.
    EXPECT_EQ(card.cancel.accessibleName().toStdString(), "Cancel approval: Claude Code · Bash: ls");
    // Visibility is asked relative to the card, so the answer concerns this label alone and not
    // whether the window around it is on screen.
    EXPECT_TRUE(card.timer.isVisibleTo(&card.card));
    EXPECT_FALSE(card.command.isVisibleTo(&card.card)) << "a summary that leaves nothing out";
    testing::saveScreenshot(*page, "overview-countdown");

    view().countdowns()[0]->cancel.click();
    // The click only asks the engine; the card goes once the engine's work has run and its next
    // snapshot has arrived.
    drain(io);
    EXPECT_TRUE(view().countdowns().empty());
    EXPECT_TRUE(decision->done);
}

// On a narrow page a long command's card shows its whole title, wrapped, never ending in "…":
// words too long for a line break inside, so the page keeps to its width. The lines the summary
// leaves out are said under it, and the whole command follows.
TEST_F(OverviewFixture, ALongCountdownTitleIsShownWholeAndTheWholeCommandUnderIt) {
    // Runs of 40 letters offer no place to break a line between words, which is what would push a
    // narrow page wider.
    const std::string summary = "Bash: for f in " + std::string(40, 'a') + " " + std::string(40, 'b') + " " +
                                std::string(20, 'c') + "\u2026";
    LivePrompt prompt = counting("p1", 30, summary);
    // Four lines of which the summary stands for one, so three are announced. The text is
    // unrelated to the summary, which shows that the card takes the two from separate fields.
    prompt.prompt.wholeCommand = WholeCommand{.text = "a\nb\nc\nd", .moreLines = 3};
    showPrompts({prompt});
    open();
    page->resize(360, 900);
    const auto& card = *view().countdowns().at(0);
    const std::string title = "Claude Code · " + summary;
    // Both the text and the accessible name must be the unaltered title: whatever lets the long
    // words wrap may not show up in either, where copying or reading aloud would meet it.
    EXPECT_EQ(card.title.text().toStdString(), title);
    EXPECT_EQ(card.title.accessibleName().toStdString(), title);
    // As tall as its lines at its width: more than three of them on so narrow a page.
    EXPECT_GE(card.title.height(), card.title.heightForWidth(card.title.width()));
    EXPECT_GT(card.title.height(), 3 * card.title.fontMetrics().height());
    EXPECT_EQ(card.more.text().toStdString(), "+3 more lines");
    EXPECT_TRUE(card.command.isVisibleTo(&card.card));
    EXPECT_EQ(card.command.command().toStdString(), "a\nb\nc\nd");
    const auto* scroller = page->findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    // A maximum of zero means there is nothing to scroll to sideways, so no card is wider than the
    // 360-pixel page allows.
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
    testing::saveScreenshot(*page, "overview-countdown-long-title");
}

TEST_F(OverviewFixture, PausedHoldsEveryPendingResumeButLeavesItsCancel) {
    WorkerSnapshot snapshot;
    // Queued but never submitted, it belongs to neither list. With "Docs" pending and "Sent"
    // dispatching, one card and one line are expected from three actions.
    ContinuationAction unsubmitted = pendingAction("Queued");
    unsubmitted.state = ContinuationState::queued;
    ContinuationAction sent = pendingAction("Sent");
    sent.state = ContinuationState::dispatching;
    sent.submittedAt = Date{1};
    snapshot.actions = {pendingAction("Docs"), unsubmitted, sent};
    continuation->publish(snapshot);
    open();
    ASSERT_EQ(view().pendingCards().size(), 1u);
    ASSERT_EQ(view().sentLines().size(), 1u);
    // rfind with position 0 only looks at the very start, so this tests for a prefix and leaves
    // the rest of the line open.
    EXPECT_EQ(view().sentLines()[0]->text.text().toStdString().rfind("Sent · ", 0), 0u);
    // The state before the pause: no held line and a working button. Without it, the checks after
    // the pause would not show that the pause changed anything.
    EXPECT_FALSE(view().pendingCards()[0]->held.isVisibleTo(&view().pendingCards()[0]->card));
    EXPECT_TRUE(view().pendingCards()[0]->resumeNow.isEnabled());
    view().pendingCards()[0]->resumeNow.click();
    // The click must reach the continuation with the id of this very action, not just with some
    // request to resume.
    EXPECT_EQ(trace.back(), "continuation.expedite(" + snapshot.actions[0].id.text() + ")");

    testing::run(io, runtime->setPaused(true));
    const auto& card = *view().pendingCards()[0];
    EXPECT_TRUE(card.held.isVisibleTo(&card.card));
    EXPECT_EQ(card.held.text().toStdString(), "Held · original schedule");
    // Pausing takes away sending early but not giving up: Resume now is disabled while the cancel
    // stays available.
    EXPECT_FALSE(card.resumeNow.isEnabled());
    EXPECT_TRUE(card.cancelRetry.isEnabled());
    testing::saveScreenshot(*page, "overview-paused-resumes");
    // The message is the user's, not a retry: its cancel says so, and asks before it acts.
    EXPECT_EQ(card.cancelRetry.text(), "Cancel message");
    const std::string cancelled = "continuation.cancel(" + snapshot.actions[0].id.text() + ")";
    // The first click only opens the question. Nothing may be traced as cancelled yet, nor after
    // "Keep message", which closes it again.
    view().pendingCards()[0]->cancelRetry.click();
    ConfirmationDialog* question = view().cancelQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title().text(), "Cancel this scheduled message?");
    EXPECT_EQ(question->actionButton().text(), "Cancel message");
    EXPECT_EQ(question->cancelButton().text(), "Keep message");
    EXPECT_NE(trace.back(), cancelled);
    question->cancelButton().click();
    EXPECT_EQ(view().cancelQuestion(), nullptr);
    EXPECT_NE(trace.back(), cancelled);
    // Asked a second time and confirmed: only now does the cancel reach the continuation, and the
    // question closes by itself.
    view().pendingCards()[0]->cancelRetry.click();
    ASSERT_NE(view().cancelQuestion(), nullptr);
    view().cancelQuestion()->actionButton().click();
    EXPECT_EQ(trace.back(), cancelled);
    EXPECT_EQ(view().cancelQuestion(), nullptr);

    // Resume now makes the moment it was pressed the action's time: held again, the card no
    // longer calls that time its original schedule.
    snapshot.actions[0].due = clock->now();
    continuation->publish(snapshot);
    ASSERT_EQ(view().pendingCards().size(), 1u);
    EXPECT_EQ(view().pendingCards()[0]->held.text().toStdString(), "Held · was due");
    EXPECT_FALSE(view().pendingCards()[0]->resumeNow.isEnabled());

    // A button of an action that is gone meanwhile does nothing.
    const std::size_t traced = trace.size();
    // Calls the page's action directly with an id that no action has, as a button would whose card
    // has outlived its action. The length of the trace shows that nothing was passed on.
    page->actions().cancelRetry(platform::randomUuid());
    EXPECT_EQ(trace.size(), traced);

    // An automatic resume after a usage limit is a retry, and is cancelled as one.
    snapshot.actions = {pendingAction("Docs", "failure-1")};
    continuation->publish(snapshot);
    ASSERT_EQ(view().pendingCards().size(), 1u);
    EXPECT_EQ(view().pendingCards()[0]->cancelRetry.text(), "Cancel retry");
    view().pendingCards()[0]->cancelRetry.click();
    ASSERT_NE(view().cancelQuestion(), nullptr);
    EXPECT_EQ(view().cancelQuestion()->title().text(), "Cancel this retry?");
    view().cancelQuestion()->cancelButton().click();
}

// Paused, no product answers or resumes anything: each row that is switched on says so, the
// Claude CLI row as Codex's and Cursor's do, and as Activity records a Claude Code prompt that
// arrives meanwhile.
TEST_F(OverviewFixture, PausedEveryProductRowSaysSoAsActivityRecordsAClaudePromptLeftForYou) {
    // Codex and Cursor are switched on here so that all three rows have a reason to say "Paused";
    // the Claude CLI row needs no such setting.
    ASSERT_TRUE(testing::run(io, runtime->updateSettings([](AppSettings& settings) {
        settings.codexContinuationEnabled = true;
        settings.cursorApprovalsEnabled = true;
    })));
    open();
    // Makes sure the row says something else beforehand, so that the text found later is the work
    // of the pause.
    ASSERT_NE(view().productRows()[2]->status.text().toStdString(), "Paused");

    testing::run(io, runtime->setPaused(true));
    // A prompt that arrives during the pause gets no countdown: its request is done after the
    // drain without any click, and is recorded as left for the user.
    const auto decision = testing::spawn(
        io, runtime->engine()->requestDecision(testing::hookPrompt("hook|1"), testing::hookDeadline));
    drain(io);
    EXPECT_TRUE(decision->done);
    OverviewContentView& content = view();
    ASSERT_EQ(content.recentRows().size(), 1u);
    EXPECT_EQ(content.recentRows()[0]->outcome().text().toStdString(), "Left for you \u2014 Paused");
    std::vector<std::string> rows;
    for (const auto& row : content.productRows())
        rows.push_back(row->title.text().toStdString() + ": " + row->status.text().toStdString());
    EXPECT_EQ(rows, (std::vector<std::string>{"Codex: Paused", "Cursor: Paused", "Claude CLI: Paused"}));
    testing::saveScreenshot(*page, "overview-paused-products");
}

TEST_F(OverviewFixture, ALongListOfResumesShowsItsFirstCardsAndCountsTheRest) {
    // With 1500 pending actions and ten cards, 1490 remain to be counted. They all have the same
    // due time, so no order among them is checked.
    WorkerSnapshot snapshot;
    for (int n = 0; n < 1500; ++n)
        snapshot.actions.push_back(pendingAction("Chat " + std::to_string(n)));
    continuation->publish(snapshot);
    open();
    EXPECT_EQ(view().pendingCards().size(), OverviewContent::listedResumes);
    EXPECT_TRUE(view().morePendingLine().isVisibleTo(&view()));
    EXPECT_EQ(view().morePendingLine().text().toStdString(), "and 1490 more");
    // The two lists are counted separately; none of these actions was sent, so the other line
    // stays hidden.
    EXPECT_FALSE(view().moreSentLine().isVisibleTo(&view()));
    testing::saveScreenshot(*page, "overview-many-resumes");

    // Once few are left, every one has its card and nothing is counted.
    snapshot.actions.resize(3);
    continuation->publish(snapshot);
    EXPECT_EQ(view().pendingCards().size(), 3u);
    EXPECT_FALSE(view().morePendingLine().isVisibleTo(&view()));
}

TEST_F(OverviewFixture, TheAllowanceCardListsVerifiedCodexAccountsWithTheirCeiling) {
    RoutingSnapshot routing;
    AccountContext work = samples::account(1);
    work.name = "Work";
    // The first cap covers 10080 minutes, a week, and the second has no duration, so the line has
    // to name both kinds in this order.
    work.budget.caps = {AllowanceCap{.durationMinutes = 10080, .percent = 80},
                        AllowanceCap{.durationMinutes = std::nullopt, .percent = 50}};
    // Differs from the first account in its product, which alone keeps it out of the card.
    AccountContext other = samples::account(2, "acct-8");
    other.product = AgentProduct::cursor;
    routing.accounts = {work, other};
    WorkerSnapshot snapshot;
    snapshot.routing = routing;
    continuation->publish(snapshot);
    open();
    ASSERT_TRUE(view().showsAllowance());
    const std::vector<std::string> lines = view().allowanceLines();
    ASSERT_EQ(lines.size(), 1u);
    // An account is one string with its name on the first line and its ceiling on the last. The
    // usage between them is left unchecked.
    EXPECT_TRUE(lines[0].starts_with("Work\n")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("\nCeiling 80% weekly only, 50% included")) << lines[0];
}

TEST_F(OverviewFixture, TheClockWaitsOnlyForTheNextSecondOfACountdownAndSleepsWhileHidden) {
    using namespace std::chrono_literals;
    // With 4.5 s left the timer reads 0:05 and changes when 4 s are left, so the wait is 500 ms;
    // up to 5 ms more are allowed for waking just after. view() comes first so that the page has
    // taken in the latest change. A failed ASSERT leaves only this lambda, not the test.
    const auto waitsAboutHalfASecond = [this] {
        view();
        const std::optional<std::chrono::milliseconds> delay = page->clockDelay();
        ASSERT_TRUE(delay.has_value());
        // 0:05 shows until 4 s are left, and the clock wakes just after.
        EXPECT_GE(*delay, 500ms);
        EXPECT_LE(*delay, 505ms);
    };
    open();
    // Ticking is allowed and the page visible, yet with no countdown there is still no wake-up:
    // all three conditions are needed, and the steps below take them away one at a time.
    page->setTicking(true);
    view();
    EXPECT_EQ(page->clockDelay(), std::nullopt) << "nothing shown changes with the time";

    showPrompts({counting("p1", 4.5)});
    waitsAboutHalfASecond();
    page->hide();
    EXPECT_EQ(page->clockDelay(), std::nullopt);
    page->show();
    // The test has not moved the clock in between, so after being shown again the page must arrive
    // at the same half second.
    waitsAboutHalfASecond();
    page->setTicking(false);
    EXPECT_EQ(page->clockDelay(), std::nullopt);

    // The countdown goes while ticking is off. Switched on again, the page must not go back to the
    // wait it had before.
    showPrompts({});
    page->setTicking(true);
    view();
    EXPECT_EQ(page->clockDelay(), std::nullopt);
}

// Cursor's issues of the Advanced page open its Cursor setup; on Linux Codex's open its
// "Connection details", which show the Codex CLI and its daemon.
TEST_F(OverviewFixture, IssueButtonsOpenTheSetupSectionOfTheirProductOnTheAdvancedPage) {
    // Written by hand and not taken from the runtime, so that six kinds of issue can stand side by
    // side on one page.
    OverviewContent content;
    content.presentation.issues = {
        {"cursor-desktop", "Desktop unavailable", "Unlock it.", DashboardRoute::advanced,
         "View desktop setup"},
        {"cursor", "Setup required for Cursor", "Sign in.", DashboardRoute::settings, "Set up Cursor"},
        {"delivery", "A message needs review", "Check Activity.", DashboardRoute::activity, "Review"},
        {"codex", "Codex needs attention", "Worker unreachable", DashboardRoute::advanced, "Review"},
        {"stale", "Codex status is out of date", "Old scan.", DashboardRoute::advanced, "Review"},
        {"storage", "Task storage needs attention", "Unreadable.", DashboardRoute::tasks, "Review"},
    };
    content.held = {"Trust this folder?"};
    content.countdowns = {{PromptID{"p1"}, "Claude Code · Bash: make", ClockReading::of(*clock).advanced(4)}};
    open();
    // A view of its own on this content. It borrows the opened page's actions, so its buttons end
    // up in opened, and the page has to exist although it is not the one looked at.
    OverviewContentView shown(content, page->actions(), ClockReading::of(*clock));
    shown.resize(660, 640);
    shown.show();
    // Clicked from top to bottom, so opened lists the destinations in the order of the issues.
    for (const auto& issue : shown.issues())
        issue->action.click();
    // Three issues share the advanced route and are told apart by their id: "cursor-desktop" opens
    // the Cursor setup, "codex" and "stale" the connections, or the plain advanced page on the
    // Mac. The "cursor" issue has the settings route and simply follows it.
    const std::string codexSetup = builtForTheMac ? "navigate: advanced" : "setup: connections";
    EXPECT_EQ(opened, (std::vector<std::string>{"setup: cursor", "navigate: settings", "navigate: activity",
                                                codexSetup, codexSetup, "navigate: tasks"}));
    ASSERT_EQ(shown.heldLines().size(), 1u);
    EXPECT_EQ(shown.heldLines()[0]->text().toStdString(), "Waiting for you · Trust this folder?");
    // The deadline was set four seconds after the clock's reading and the view was built with a
    // reading of the same clock, so exactly four seconds are left.
    EXPECT_EQ(shown.countdowns()[0]->timer.text().toStdString(), "0:04");
    testing::saveScreenshot(shown, "overview-issues-and-countdowns");
}

} // namespace
} // namespace corvane::ui::overviewViewTests
