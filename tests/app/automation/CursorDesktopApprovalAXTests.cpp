// The Cursor desktop approval surface over a fake Accessibility tree: the order of a scan's issues,
// the capture's bounds, and a press that happens only after a fresh capture, re-match and
// element re-check.
#include "app/automation/CursorDesktopApprovalAX.hpp"
#include "domain/json/Codec.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/workspace/Workspace.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"
#include "tests/domain/cursor/CursorAXFixture.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/FixtureText.hpp"

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopApprovalAXTests {
namespace {

namespace asio = boost::asio;
namespace ax = platform::axError;
using Request = testing::FakeAccessibility::Request;
using Rule = testing::FakeAccessibility::Rule;
using Json = nlohmann::json;

constexpr std::string_view requestID = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";

// Builds the pending command that the card in the \"run-card\" tree answers to; the press tests
// depend on the two matching.
CursorPendingDesktopCommand lsRequest() {
    return testing::pendingCommand(json::Json{{"requestID", requestID}, {"command", "ls -la"}});
}

// A chain of nested groups `depth` levels below the window.
Json chain(int depth) {
    // Built from the inside out: the innermost group comes first and each turn wraps it once. For
    // a depth of 3 the loop runs twice, giving three groups under the window, four nodes in all.
    Json node = {{"role", "AXGroup"}};
    for (int level = 1; level < depth; ++level)
        node = {{"role", "AXGroup"}, {"children", Json::array({node})}};
    return {{"role", "AXWindow"}, {"children", Json::array({node})}};
}

class CursorDesktopApprovalAXTest : public ::testing::Test {
protected:
    CursorDesktopApprovalAXTest() {
        stage.accessibility.loadApplication(testing::CursorDesktopStage::cursorPID, "run-card");
    }

    // Blocks the test thread while the coroutine runs on the pool, so the result can be compared
    // directly.
    CursorDesktopScan scan() { return testing::blockOn(pool.get_executor(), surface.scan()); }
    CursorRunPress press() { return testing::blockOn(pool.get_executor(), surface.pressRun(lsRequest())); }
    // Loads the windows in place of the fixture's.
    void showWindows(const Json& windows) {
        // Uses a second pid, so the fixture's tree stays as it was loaded. The running list has to
        // change with it, or the surface would go on reading the first process.
        stage.accessibility.addApplication(testing::CursorDesktopStage::cursorPID + 1, windows);
        stage.workspace.setRunning(
            std::string(cursorBundleIdentifier),
            {{.pid = testing::CursorDesktopStage::cursorPID + 1, .bundle = stage.installation().app}});
    }

    testing::CursorDesktopStage stage;
    asio::thread_pool pool{1};
    // Declared after the stage and the pool because it is built from both, and destroyed before
    // them.
    CursorDesktopApprovalAX surface{pool.get_executor(), stage.platform(), stage.installation()};
};

TEST_F(CursorDesktopApprovalAXTest, AScanCapturesEveryWindowInPreOrderWithTheSelectionAndVersion) {
    const CursorDesktopScan reading = scan();
    ASSERT_EQ(reading.issue, std::nullopt);
    // The first window as the matcher's own fixtures describe it: handles in pre-order from 0.
    const auto document = json::parse(testing::fixtureText("cursor/desktop/run-card.json"));
    // Passed by reference and moved on by axTree for each node. Handles 0 to n-1 leave it at n, so
    // it doubles as the first window's node count below.
    std::int64_t nextHandle = 0;
    const CursorAXNode expected = testing::axTree(document.at("windows").at(0), nextHandle);
    ASSERT_EQ(reading.windows.size(), 2u);
    EXPECT_EQ(reading.windows[0], expected);
    // A static text's children are neither captured nor counted.
    const CursorAXNode& idle = reading.windows[1].children.at(0);
    EXPECT_EQ(idle.value, "idle");
    EXPECT_TRUE(idle.children.empty());
    // The 2 stands for the second window and its one static text; the text's own children add
    // nothing.
    EXPECT_EQ(reading.nodeCount, nextHandle + 2);
    EXPECT_TRUE(reading.complete);
    EXPECT_EQ(reading.selectedConversation, std::string(testing::CursorDesktopStage::conversation));
    EXPECT_EQ(reading.cursorVersion, "3.30.8");
    // Every request to Cursor waits at most half a second, and Cursor is asked for its whole tree.
    EXPECT_EQ(stage.accessibility.timeouts.at(testing::CursorDesktopStage::cursorPID), 0.5);
    // The request must come first, before Cursor is relied on to show its tree.
    EXPECT_EQ(stage.accessibility.log.front().request, "set AXManualAccessibility");
}

TEST_F(CursorDesktopApprovalAXTest, AScanReportsTheFirstFailingPreconditionAndNothingElse) {
    const std::string elsewhere = (stage.home.folder() / "Downloads/Cursor.app").string();
    struct Case {
        std::string name;
        // The rows run from the last precondition to the first. Since the faults pile up, each new
        // row shows that its check comes before those of the rows above: by the end the desktop is
        // also locked and two Cursors run, yet only the missing trust is reported.
        std::function<void(testing::CursorDesktopStage&)> arrange; // applied on top of the cases before
        std::string issue;
        // Known only in the first row, where one proper Cursor was found before its windows failed
        // to read.
        std::optional<std::string> cursorVersion;
    };
    const std::vector<Case> cases{
        {"windows unreadable",
         [](auto& s) {
             s.accessibility.rules.push_back(
                 {.request = Request::read, .name = "AXWindows", .error = ax::cannotComplete});
         },
         "Cursor's windows are not readable on this Space (Accessibility -25204)", "3.30.8"},
        {"one Cursor from elsewhere", [&](auto& s) { s.runCursorFrom(elsewhere); },
         std::string(CursorDesktopApprovalAX::notOneCursor), std::nullopt},
        {"two Cursors", [](auto& s) { s.runAnotherCursor(); },
         std::string(CursorDesktopApprovalAX::notOneCursor), std::nullopt},
        {"locked", [](auto& s) { s.session.lock(); }, "Waiting for the owner's unlocked desktop",
         std::nullopt},
        {"not trusted", [](auto& s) { s.accessibility.trusted = false; },
         std::string(CursorDesktopApprovalAX::notTrusted), std::nullopt},
    };
    for (const Case& each : cases) {
        each.arrange(stage);
        const CursorDesktopScan reading = scan();
        // Compares the whole scan, so a node count, a selection or a window left over beside the
        // issue would fail.
        EXPECT_EQ(reading, (CursorDesktopScan{
                               .windows = {}, .cursorVersion = each.cursorVersion, .issue = each.issue}))
            << each.name;
        // A press goes through the same preconditions and hands the scan's issue on as its reason.
        EXPECT_EQ(press(), CursorRunPress(cursorRunPress::Refused{each.issue})) << each.name;
    }
    EXPECT_TRUE(stage.accessibility.actions().empty());
}

TEST_F(CursorDesktopApprovalAXTest, AnApplicationWithoutWindowsIsUnreadableWithCodeZero) {
    // The read itself succeeds, hence the code 0, but an empty list is still treated as windows
    // that cannot be read.
    showWindows(Json::array());
    EXPECT_EQ(scan().issue, "Cursor's windows are not readable on this Space (Accessibility 0)");
}

TEST_F(CursorDesktopApprovalAXTest, TheCaptureStopsAtItsDepthAndTimeBounds) {
    // Time: each node takes a second, so three are read before the three seconds are up.
    stage.accessibility.rules.push_back({.request = Request::readMany, .advance = 1.0});
    CursorDesktopScan reading = scan();
    EXPECT_FALSE(reading.complete);
    EXPECT_EQ(reading.nodeCount, 3);
    EXPECT_EQ(reading.elapsed, 3.0);

    // Depth: windows are depth 0, so 256 levels are read of a deeper chain.
    stage.accessibility.rules.clear();
    // The chain holds the window and 300 groups, 301 nodes. Depths 0 to 255 are read, which makes
    // 256.
    showWindows(Json::array({chain(300)}));
    reading = scan();
    EXPECT_FALSE(reading.complete);
    EXPECT_EQ(reading.nodeCount, 256);
}

TEST_F(CursorDesktopApprovalAXTest, TheCaptureStopsAt40000Nodes) {
    showWindows(Json::array({{{"id", "wide"}, {"role", "AXWindow"}}}));
    // With the window itself this makes 40001 nodes, one more than the bound, so exactly one child
    // is left out.
    stage.accessibility.addChildren("wide", {{"role", "AXButton"}}, 40000);
    const CursorDesktopScan reading = scan();
    EXPECT_FALSE(reading.complete);
    EXPECT_EQ(reading.nodeCount, 40000);
    EXPECT_EQ(reading.windows.at(0).children.size(), 39999u);
}

TEST_F(CursorDesktopApprovalAXTest, AWindowThatCannotBeReadEndsTheWindowList) {
    // Only the first window fails, yet the result holds no window at all: the second one is not
    // tried. Because the window list itself was readable, this counts as an incomplete capture and
    // not as an issue.
    stage.accessibility.rules.push_back(
        {.request = Request::readMany, .element = "window", .error = ax::cannotComplete});
    const CursorDesktopScan reading = scan();
    EXPECT_TRUE(reading.windows.empty());
    EXPECT_FALSE(reading.complete);
    EXPECT_EQ(reading.issue, std::nullopt);
}

TEST_F(CursorDesktopApprovalAXTest, CapturedTextsKeepTheirFirst4000Characters) {
    // Each character is two code points: a cut by bytes or code points would split one.
    std::string title;
    // Each character takes 3 bytes in UTF-8, one for the letter and two for the accent. The title
    // has 15000 bytes, of which the first 12000 should remain.
    for (int index = 0; index < 5000; ++index)
        title += "e\u0301";
    showWindows(Json::array({{{"role", "AXWindow"}, {"title", title}, {"label", "short"}}}));
    const CursorDesktopScan reading = scan();
    ASSERT_EQ(reading.windows.size(), 1u);
    EXPECT_EQ(*reading.windows[0].title, title.substr(0, 4000 * std::string("e\u0301").size()));
    EXPECT_EQ(reading.windows[0].label, "short");
}

TEST_F(CursorDesktopApprovalAXTest, AMatchedCardIsPressedOnceOnTheBoundElement) {
    EXPECT_EQ(press(), CursorRunPress(cursorRunPress::Pressed{}));
    // The list holds the run control's press and nothing else, so neither a second press nor
    // another action took place.
    EXPECT_EQ(stage.accessibility.actions(), std::vector<std::string>{"run AXPress"});
}

TEST_F(CursorDesktopApprovalAXTest, AControlThatChangedAfterTheCaptureIsNeverPressed) {
    // Each change lands while the control is read again, after the capture that matched it.
    const std::vector<std::pair<std::string, std::function<void(testing::CursorDesktopStage&)>>> changes{
        {"disabled", [](auto& s) { s.accessibility.setNodeAttribute("run", "AXEnabled", false); }},
        {"allowlist",
         [](auto& s) {
             s.accessibility.setNodeAttribute(
                 "run", "AXDOMClassList",
                 std::vector<std::string>{"ui-shell-tool-call__run-btn", "Run-AllowList"});
         }},
        {"label",
         [](auto& s) { s.accessibility.setNodeAttribute("run", "AXTitle", std::string("Run Everything")); }},
        {"locked", [](auto& s) { s.session.lock(); }},
    };
    for (const auto& [name, change] : changes) {
        // A changed tree or a locked session cannot be carried into the next case, so each one
        // gets its own stage and surface.
        testing::CursorDesktopStage fresh;
        fresh.accessibility.loadApplication(testing::CursorDesktopStage::cursorPID, "run-card");
        // Captures go through readMany, as the bounds tests show, so a rule on a plain read of
        // AXRole leaves the capture alone and fires at the re-check. The reaction runs once and
        // holds references that live until the end of this pass.
        fresh.accessibility.rules.push_back({.request = Request::read,
                                             .element = "run",
                                             .name = "AXRole",
                                             .times = 1,
                                             .reaction = [&fresh, &change] { change(fresh); }});
        CursorDesktopApprovalAX freshSurface{pool.get_executor(), fresh.platform(), fresh.installation()};
        EXPECT_EQ(testing::blockOn(pool.get_executor(), freshSurface.pressRun(lsRequest())),
                  CursorRunPress(cursorRunPress::Refused{"Cursor's Run control changed before pressing"}))
            << name;
        // The refusal alone would not prove that nothing was pressed, so the actions are checked
        // as well.
        EXPECT_TRUE(fresh.accessibility.actions().empty()) << name;
    }
}

TEST_F(CursorDesktopApprovalAXTest, APressThatFailsIsUncertainAndAMissingCardIsNotShowing) {
    // The press is attempted and then reports an error. Cursor may have acted on it all the same,
    // so the result is Uncertain and not Refused.
    stage.accessibility.rules.push_back(
        {.request = Request::action, .element = "run", .error = ax::attributeUnsupported});
    EXPECT_EQ(press(), CursorRunPress(cursorRunPress::Uncertain{"Accessibility returned -25205"}));
    // The failed attempt is logged once, which shows that it was not repeated.
    EXPECT_EQ(stage.accessibility.actions(), std::vector<std::string>{"run AXPress"});

    // Leaves the window in place without its card, so the scan succeeds and only the match finds
    // nothing.
    stage.accessibility.replaceSubtree("window",
                                       {{"id", "window"}, {"role", "AXWindow"}, {"title", "project"}});
    EXPECT_EQ(press(), CursorRunPress(cursorRunPress::NotShowing{}));
    // Still the one action from the failed press above.
    EXPECT_EQ(stage.accessibility.actions().size(), 1u);
}

TEST(CursorDesktopApprovalAXOnLinux, AScanAsksForAccessibilityAccess) {
    testing::CursorDesktopStage stage;
    platform::UnavailableAccessibility accessibility;
    platform::SystemWorkspace workspace;
    platform::UnmanagedDesktopSession session;
    CursorDesktopPlatform staged = stage.platform();
    // Only Accessibility, the workspace and the session are the system's own here. Idle time,
    // window list, clock and sleep still come from the stage.
    CursorDesktopPlatform real{accessibility,     workspace,    session,     staged.idle,
                               staged.windowList, staged.clock, staged.sleep};
    asio::thread_pool pool{1};
    CursorDesktopApprovalAX surface{pool.get_executor(), real, stage.installation()};
    const std::string issue(CursorDesktopApprovalAX::notTrusted);
    EXPECT_EQ(testing::blockOn(pool.get_executor(), surface.scan()).issue, issue);
    EXPECT_EQ(testing::blockOn(pool.get_executor(), surface.pressRun(lsRequest())),
              CursorRunPress(cursorRunPress::Refused{issue}));
}

} // namespace
} // namespace corvane::cursorDesktopApprovalAXTests
