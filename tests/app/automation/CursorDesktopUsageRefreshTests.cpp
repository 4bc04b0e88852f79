// The included-usage refresh through Cursor's Settings over a fake Accessibility tree whose
// Settings open, navigate and fetch as Cursor's do, the fake agent tool for the account, and
// Cursor's state database in a temporary home.
#include "app/automation/CursorDesktopDriver.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopUsageRefreshTests {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Stage = testing::CursorDesktopStage;
using Request = testing::FakeAccessibility::Request;

// The default page text carries this limit, and a page showing $2,000 in its place is refused as
// unconfirmed.
constexpr std::string_view spendLimit = "Spend limit $1,500";

// Each press scripted here adds the next control to the fake tree, so a refresh has to go through
// Settings, "General" and "Plan & Usage" in that order to reach the page. Time is the stage's
// clock, which the delays and the snapshot dates are measured on. Tests change the fields below
// before calling refresh(), and the reactions look at them only when they run.
class CursorDesktopUsageRefreshTest : public ::testing::Test {
protected:
    // The reactions capture this and run later, during a refresh, so they see what a test has set
    // since construction.
    CursorDesktopUsageRefreshTest() {
        stage.accessibility.loadApplication(Stage::cursorPID, "chat-window");
        stage.accessibility.addChildren(
            "window", {{"id", "settings"}, {"role", "AXButton"}, {"description", "Settings"}}, 1);
        // A suspended driver interrupts its work, as the last test shows with a delivery, so the
        // flag is cleared before any test begins.
        driver.state().suspended = false;
        // Settings opens a pane with its Close control; "General" shows after a delay, then
        // "Plan & Usage", then the page; the press of Settings makes Cursor fetch a snapshot.
        stage.accessibility.onAction("settings", [this] {
            // This is set before the pane exists, because the reaction on reading the pane
            // dereferences it.
            openedAt = stage.clock.now();
            stage.accessibility.addChildren(
                "window",
                {{"id", "settings-pane"},
                 {"role", "AXGroup"},
                 {"children", {{{"id", "close"}, {"role", "AXButton"}, {"description", "Close Settings"}}}}},
                1);
            // The offset is in seconds from the press and may be negative: 0.3 dates the snapshot
            // just after the press, -2 dates it two seconds before.
            if (fetchedAfterPress)
                stage.storeUsage(stage.clock.now().advanced(*fetchedAfterPress));
        });
        // No timer adds "General"; the driver's own reading of the pane's children does, once
        // enough time has passed on the stage's clock. A driver that read the pane once and gave
        // up would not find a delayed button.
        stage.accessibility.rules.push_back(
            {.request = Request::read, .element = "settings-pane", .name = "AXChildren", .reaction = [this] {
                 // With a delay of 1.5, a read 1.0 seconds after the press adds nothing and the
                 // first read at 1.5 or later adds the button. An empty delay stops the condition
                 // before it is dereferenced.
                 if (!generalShown && generalDelay &&
                     stage.clock.now().secondsSince(*openedAt) >= *generalDelay) {
                     // The flag keeps later reads from adding a second "General".
                     generalShown = true;
                     stage.accessibility.addChildren("settings-pane",
                                                     {{"id", "general"}, {"button", "General"}}, 1);
                 }
             }});
        stage.accessibility.onAction("general", [this] {
            stage.accessibility.addChildren("settings-pane", {{"id", "plan"}, {"button", "Plan & Usage"}}, 1);
        });
        // The text is taken at the press, so a test may replace pageText after construction.
        stage.accessibility.onAction("plan", [this] {
            stage.accessibility.addChildren("settings-pane", {{"id", "page"}, {"static", pageText}}, 1);
        });
        // Closing Settings takes its pane away.
        stage.accessibility.onAction("close", [this] {
            stage.accessibility.replaceSubtree("settings-pane", {{"id", "closed-pane"}, {"role", "AXGroup"}});
        });
    }

    // Runs the refresh on the main executor; its failure's description, or "refreshed".
    std::string refresh(bool manual = false, std::optional<CursorAccount> given = std::nullopt) {
        // The completion handler writes to this local by reference, which holds because run()
        // below returns only after the coroutine has finished.
        std::exception_ptr failure;
        asio::co_spawn(
            main, driver.refreshIncludedUsage(given.value_or(stage.account()), stage.qualification(), manual),
            [&](std::exception_ptr error) { failure = error; });
        // A context that has run out of work stays stopped, and without the restart a second
        // refresh in the same test would return from run() at once without running.
        main.restart();
        main.run();
        if (!failure)
            return "refreshed";
        try {
            // Rethrowing is the way to get at the message inside an exception_ptr.
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            return error.what();
        }
    }
    // The list replaces the earlier one for Cursor's identifier, and an empty list means that
    // Cursor is not running.
    void setRunning(std::vector<platform::RunningApplication> running) {
        stage.workspace.setRunning(std::string(cursorBundleIdentifier), std::move(running));
    }
    // The stage's process and installed app path make this the instance the driver expects; active
    // marks it as the application in front.
    platform::RunningApplication cursor(bool active = false) const {
        return {.pid = Stage::cursorPID, .bundle = stage.installation().app, .active = active};
    }

    // Members are built in this order and destroyed in reverse, so the stage and both executors
    // exist before the driver that is made from them and outlive it.
    Stage stage;
    testing::ScopedEnvironment about{"FAKE_AGENT_ABOUT", std::string(Stage::enterpriseAbout)};
    // Empty until Settings is first pressed, then the time of the latest press.
    std::optional<Date> openedAt;
    std::optional<double> generalDelay = 0;        // nothing: "General" never shows
    std::optional<double> fetchedAfterPress = 0.3; // nothing: the press fetches no snapshot
    // Closing Settings does not reset this, so a test that navigates twice has to clear it in
    // between.
    bool generalShown = false;
    std::string pageText = "Included usage · " + std::string(spendLimit) + " per month";
    asio::io_context main;
    asio::thread_pool pool{1};
    CursorDesktopDriver driver{main.get_executor(), pool.get_executor(), stage.platform(),
                               [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                               stage.installation()};
};

// Refusals carry this prefix even when they concern Cursor, so held("x") gives "Could not start
// codex: x", the form refresh() returns.
std::string held(std::string_view reason) {
    return "Could not start codex: " + std::string(reason);
}

// The delayed "General" makes the driver wait in the middle of its way. Comparing the whole action
// list proves both the order of the presses and that nothing else was pressed.
TEST_F(CursorDesktopUsageRefreshTest, SettingsAreNavigatedUntilAFreshSnapshotIsStoredAndThenClosed) {
    generalDelay = 1.5;
    EXPECT_EQ(refresh(), "refreshed");
    EXPECT_EQ(stage.accessibility.actions(), (std::vector<std::string>{"settings AXPress", "general AXPress",
                                                                       "plan AXPress", "close AXPress"}));
    // at() throws if no timeout was set for Cursor's process, so this also proves that one was.
    EXPECT_EQ(stage.accessibility.timeouts.at(Stage::cursorPID), 0.3);
}

// The two holds come at different depths: a wrong desktop version is refused before the agent tool
// is asked, a changed account before the Accessibility tree is read.
TEST_F(CursorDesktopUsageRefreshTest, APreconditionOrAccountChangeHoldsBeforeCursorIsTouched) {
    CursorAccount unqualified = stage.account();
    unqualified.desktopVersion = "3.30.9";
    EXPECT_EQ(refresh(false, unqualified),
              held("Native usage navigation needs a qualified version and unlocked owning desktop"));
    // An empty log shows that the version was judged without running the fake agent tool.
    EXPECT_TRUE(stage.home.agentLog().empty());

    CursorAccount older = stage.account();
    // The desktop version stays qualified here, so the refresh passes the first check and gets as
    // far as comparing accounts.
    older.cliVersion = "2025.12.01";
    EXPECT_EQ(refresh(false, older), held("Cursor usage account changed"));
    EXPECT_TRUE(stage.accessibility.log.empty());
}

TEST_F(CursorDesktopUsageRefreshTest, TheRefreshWaitsWhileCursorIsInUseOrNotTheOneInstance) {
    const std::string inUse = held("Native usage refresh waits while Cursor is in use");
    // The process number is the expected one and only the bundle path differs, so the path alone
    // must cause the hold.
    const platform::RunningApplication elsewhere{.pid = Stage::cursorPID,
                                                 .bundle = stage.home.folder() / "Downloads/Cursor.app"};
    // The cases are no instance, two instances, one started from another folder, and the right one
    // in front. They share one message.
    for (const auto& running : std::vector<std::vector<platform::RunningApplication>>{
             {}, {cursor(), cursor()}, {elsewhere}, {cursor(true)}}) {
        setRunning(running);
        EXPECT_EQ(refresh(), inUse);
    }
    EXPECT_TRUE(stage.accessibility.log.empty());
}

TEST_F(CursorDesktopUsageRefreshTest, TheRefreshNeedsOneCursorAgentsWindow) {
    // This process has no windows at all, which gives the zeros in the message below.
    stage.accessibility.addApplication(Stage::cursorPID + 1, Json::array());
    setRunning({{.pid = Stage::cursorPID + 1, .bundle = stage.installation().app}});
    const Date start = stage.clock.now();
    EXPECT_EQ(refresh(),
              held("Native usage refresh needs one Cursor Agents window (found 0 in 0 native windows; AX 0; "
                   "0 on this Space, 0 elsewhere; titles [])"));
    // The search goes on for at least 1.5 seconds on the stage's clock before it gives up, which
    // allows for a window that appears late.
    EXPECT_GE(stage.clock.now().secondsSince(start), 1.5);

    const Json agents = {{"role", "AXWindow"}, {"subrole", "AXStandardWindow"}, {"title", "Cursor Agents"}};
    const Json quoted = {{"role", "AXWindow"},
                         {"title", "a \"quoted\" \\ title that is longer than forty characters"}};
    // Two of the three windows bear the wanted title, hence "found 2 in 3"; two matches are
    // refused just as none is.
    stage.accessibility.addApplication(Stage::cursorPID + 2, Json::array({agents, agents, quoted}));
    setRunning({{.pid = Stage::cursorPID + 2, .bundle = stage.installation().app}});
    // The last value of an entry tells whether the window is on this Space, so these count as one
    // here and one elsewhere.
    stage.windowList.entries = {{Stage::cursorPID + 2, 0, platform::WindowBounds{0, 0, 800, 600}, true},
                                {Stage::cursorPID + 2, 0, platform::WindowBounds{0, 0, 800, 600}, false}};
    // Titles are cut to 40 characters first and escaped afterwards: each quote and the backslash
    // count once, the cut falls after the "f" of "forty", and only then are the backslashes added.
    EXPECT_EQ(refresh(),
              held("Native usage refresh needs one Cursor Agents window (found 2 in 3 native windows; AX 0; "
                   "1 on this Space, 1 elsewhere; titles [\"Cursor Agents\", \"Cursor Agents\", "
                   "\"a \\\"quoted\\\" \\\\ title that is longer than f\"])"));
}

// The window is put into one unready state after another, and each must give the same message
// without a single press.
TEST_F(CursorDesktopUsageRefreshTest, NavigationWaitsForAnIdleChatEmptyDraftAndClosedSettings) {
    const std::string busy = held("Usage navigation waits for an idle chat, empty draft and closed Settings");
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string("draft"));
    EXPECT_EQ(refresh(), busy);
    // Spaces and line breaks count as empty.
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string(" \n"));
    stage.accessibility.addChildren("window", {{"id", "stop"}, {"button", "Stop generating"}}, 1);
    EXPECT_EQ(refresh(), busy);
    // Renaming the button ends the generating state, so the hold that follows has to come from the
    // Settings button added next.
    stage.accessibility.setNodeAttribute("stop", "AXTitle", std::string("Done"));
    stage.accessibility.addChildren("window", {{"role", "AXButton"}, {"description", "Settings"}}, 1);
    EXPECT_EQ(refresh(), busy);
    EXPECT_TRUE(stage.accessibility.actions().empty());
}

// An explicit check may bring a window forward, but with one window here and one on another Space
// it must refuse before raising or activating anything.
TEST_F(CursorDesktopUsageRefreshTest, AnExplicitCheckRaisesOnlyTheOneWindowOnThisSpace) {
    stage.windowList.entries = {{Stage::cursorPID, 0, platform::WindowBounds{0, 0, 800, 600}, true},
                                {Stage::cursorPID, 0, platform::WindowBounds{0, 0, 800, 600}, false}};
    EXPECT_EQ(refresh(true), held("The explicit usage check waits for an idle window on this Space"));
    EXPECT_TRUE(stage.accessibility.actions().empty());
    EXPECT_TRUE(stage.workspace.activations.empty());
}

// Without "General" the driver gives up after at least 2 seconds, and the second press shows that
// it still closes the Settings it opened.
TEST_F(CursorDesktopUsageRefreshTest, ANavigationStepOrPageThatNeverShowsClosesSettings) {
    generalDelay.reset();
    const Date start = stage.clock.now();
    EXPECT_EQ(refresh(), held("Native usage navigation changed; qualification is required"));
    EXPECT_GE(stage.clock.now().secondsSince(start), 2.0);
    EXPECT_EQ(stage.accessibility.actions(), (std::vector<std::string>{"settings AXPress", "close AXPress"}));
}

// Navigation succeeds as far as the page; only the amount differs, and Settings is closed after
// the refusal too.
TEST_F(CursorDesktopUsageRefreshTest, AnotherSpendLimitIsNotTheConfirmedPage) {
    pageText = "Spend limit $2,000";
    EXPECT_EQ(refresh(), held("Cursor's confirmed included-allowance page was not observed"));
    EXPECT_EQ(stage.accessibility.actions().back(), "close AXPress");
}

// A snapshot dated 0.5 seconds before the press still counts as new, while one dated 2 seconds
// before it does not.
TEST_F(CursorDesktopUsageRefreshTest, OnlyASnapshotFromAtMostOneSecondBeforeThePressIsFresh) {
    fetchedAfterPress = -0.5;
    EXPECT_EQ(refresh(), "refreshed");

    fetchedAfterPress = -2;
    // Without this reset "General" would not return, and the refresh would fail in navigation
    // instead of at the stale snapshot.
    generalShown = false;
    const Date start = stage.clock.now();
    EXPECT_EQ(refresh(),
              held("Cursor did not provide a new native usage fetch; cached evidence remains stale"));
    // The driver waits at least 8 seconds for a newer snapshot before it reports the stored one as
    // stale.
    EXPECT_GE(stage.clock.now().secondsSince(start), 8.0);
    EXPECT_EQ(stage.accessibility.actions().back(), "close AXPress");
}

TEST_F(CursorDesktopUsageRefreshTest, CursorBroughtForwardDuringTheFetchInterruptsAndLeavesSettingsOpen) {
    // The user brings Cursor forward while the page is being confirmed.
    stage.accessibility.rules.push_back(
        {.request = Request::read, .element = "page", .name = "AXValue", .reaction = [this] {
             setRunning({cursor(true)});
         }});
    EXPECT_EQ(refresh(), held("Native usage fetch interrupted by desktop or user activity"));
    // The list ends with the page's press: unlike the other failures, this one leaves Settings as
    // it is.
    EXPECT_EQ(stage.accessibility.actions(),
              (std::vector<std::string>{"settings AXPress", "general AXPress", "plan AXPress"}));
}

// The refresh, the allowance read and the delivery together: the read's admission is what lets
// the delivery type, and a pause as the Cursor runtime applies it stops the delivery in its wait.
TEST_F(CursorDesktopUsageRefreshTest, TheReadsAdmissionLetsTheDeliveryTypeUntilAPauseStopsIt) {
    // Cursor is in front here, which holds an automatic refresh, yet the explicit one below goes
    // through.
    setRunning({cursor(true)});
    EXPECT_EQ(refresh(true), "refreshed");

    // Runs one delivery the way refresh() runs a refresh, and gives the failure's description or
    // "sent".
    const auto deliver = [&](const std::string& text) -> std::string {
        std::exception_ptr failure;
        asio::co_spawn(main, driver.deliver(stage.target(), text, std::nullopt),
                       [&](std::exception_ptr error) { failure = error; });
        main.restart();
        main.run();
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "sent";
    };
    // A successful refresh alone does not admit a delivery; the allowance still has to be read.
    EXPECT_EQ(deliver("hello\n"),
              held("Cursor desktop needs fresh included-usage and model evidence before draft entry"));

    driver.readIncludedUsage(stage.account(), stage.target(), stage.qualification());
    // Without an admission the next delivery would be refused at the start and never reach the
    // wait under test, so the test stops here.
    ASSERT_TRUE(driver.state().modelAdmission.has_value());
    // The composer drops a trailing line feed, so the delivery waits; the pause lands meanwhile.
    stage.accessibility.onWrite("composer", [](const platform::AXValue&) -> std::optional<platform::AXValue> {
        // Whatever is written, the composer keeps "hello", which never equals the requested
        // "hello\n".
        return std::string("hello");
    });
    stage.accessibility.rules.push_back(
        {.request = Request::read, .element = "composer", .name = "AXValue", .reaction = [this] {
             // Reads before the text is typed must not pause the driver, so the reaction waits
             // until the composer holds the draft.
             if (stage.accessibility.attributeOf("composer", "AXValue") ==
                 platform::AXValue(std::string("hello"))) {
                 driver.setSuspended(true);
             }
         }});
    EXPECT_EQ(deliver("hello\n"), held("Cursor text entry interrupted before Send; draft retained"));
    EXPECT_EQ(stage.accessibility.attributeOf("composer", "AXValue"),
              platform::AXValue(std::string("hello")));
    // The draft stays in the composer and Send was not pressed, so the pause neither loses the
    // text nor sends it.
    EXPECT_EQ(std::ranges::count(stage.accessibility.actions(), std::string("send AXPress")), 0);
}

} // namespace
} // namespace corvane::cursorDesktopUsageRefreshTests
