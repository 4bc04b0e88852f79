// The Cursor desktop allowance read over a fake Accessibility tree and Cursor's state database in a
// temporary home: the allowance is given, and the model admission recorded, only with proof before
// and after the reading.
#include "app/automation/CursorDesktopDriver.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopAllowanceTests {
namespace {

namespace asio = boost::asio;
using Stage = testing::CursorDesktopStage;
using Request = testing::FakeAccessibility::Request;

class CursorDesktopAllowanceTest : public ::testing::Test {
protected:
    // Sets up a read that succeeds: a chat window on screen, a usage snapshot 5 s old, well within
    // the 60 s limit, and a driver that is not suspended. Each test then spoils one part of it.
    CursorDesktopAllowanceTest() {
        stage.accessibility.loadApplication(Stage::cursorPID, "chat-window");
        stage.storeUsage(stage.clock.now().advanced(-5));
        driver.state().suspended = false;
    }

    // The read's failure description, or "read".
    std::string readFailure(const AgentTargetIdentity& target, const CursorUsageQualification& qualifiedAs) {
        // The allowance is dropped here; tests that need its value call the driver directly. The
        // word \"read\" marks success, so an unexpected success shows up clearly in a failed
        // comparison.
        try {
            driver.readIncludedUsage(account, target, qualifiedAs);
        } catch (const std::exception& failure) {
            return failure.what();
        }
        return "read";
    }
    std::string readFailure() { return readFailure(stage.target(), qualification); }

    // Declared first because the account, the qualification and the driver are all made from it.
    // The driver comes last, so it is destroyed before the executors it was given.
    Stage stage;
    CursorAccount account = stage.account();
    CursorUsageQualification qualification = stage.qualification();
    // Supplies an executor but is not run in these tests, as the allowance read is a plain call
    // that returns its result.
    asio::io_context main;
    asio::thread_pool pool{1};
    CursorDesktopDriver driver{main.get_executor(), pool.get_executor(), stage.platform(),
                               [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                               stage.installation()};
};

TEST_F(CursorDesktopAllowanceTest, AProvedChatGivesTheAllowanceAndIsAdmitted) {
    const WorkAllowance allowance = driver.readIncludedUsage(account, stage.target(), qualification);
    // The allowance carries the time of the stored snapshot, 5 s ago, and not the time of the
    // read. The admission below must carry the same time.
    EXPECT_EQ(allowance.observedAt, stage.clock.now().advanced(-5));
    EXPECT_EQ(driver.state().modelAdmission,
              (CursorModelAdmission{stage.target(), "Auto Balance", allowance.observedAt}));
    // Nothing in Cursor is pressed or typed; only Cursor itself is asked to expose its tree.
    for (const auto& event : stage.accessibility.log)
        EXPECT_EQ(event.element + " " + event.request, "app:4242 set AXManualAccessibility");

    // A failing read for another chat leaves no admission at all.
    EXPECT_EQ(readFailure(stage.target("1b4e28ba-2fa1-11d2-883f-0016d3cca427"), qualification),
              "Could not start codex: Cursor account, local execution or workspace identity changed");
    // The first read had left an admission for the original chat; a failure for a different chat
    // removes that one as well.
    EXPECT_EQ(driver.state().modelAdmission, std::nullopt);
}

TEST_F(CursorDesktopAllowanceTest, AChangedQualificationClearsTheAdmissionBeforeLookingAtCursor) {
    driver.readIncludedUsage(account, stage.target(), qualification);
    // Three copies of the valid qualification, each then changed in a single field, so each
    // refusal can be traced to that field.
    std::vector<CursorUsageQualification> changed(3, qualification);
    changed[0].model = "GPT-5";
    changed[1].accountID = "team:124:user:x";
    changed[2].desktopVersion = "3.29.9";
    for (const CursorUsageQualification& other : changed) {
        // The count is taken before the read and must be the same after it, which proves that the
        // refusal came without a single Accessibility request.
        const auto requests = stage.accessibility.requestCount;
        EXPECT_EQ(readFailure(stage.target(), other),
                  "Could not start codex: Cursor desktop account or model qualification changed");
        // The first pass shows the earlier admission being dropped; the later passes show that a
        // refused read does not bring one back.
        EXPECT_EQ(driver.state().modelAdmission, std::nullopt);
        EXPECT_EQ(stage.accessibility.requestCount, requests);
    }
}

TEST_F(CursorDesktopAllowanceTest, TheComposerMustBeEmptyAndOnTheAutoBalanceRoute) {
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string("draft"));
    EXPECT_EQ(readFailure(), "Could not start codex: Cursor must expose one empty local composer through "
                             "Accessibility; existing drafts stay untouched");
    EXPECT_EQ(stage.accessibility.attributeOf("composer", "AXValue"),
              platform::AXValue(std::string("draft")));
    // Empties the composer again, as the draft would otherwise be reported before the route is
    // looked at.
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string());

    // Ends just before the marker's state, so the two cases below add only \"present)\" or
    // \"absent)\". The counts are the same in both.
    const std::string route =
        "Could not start codex: Cursor's selected composer must expose the qualified Auto Balance "
        "route (2 pop-up buttons, 1 Auto Balance (1 enabled), 1 context chooser, Max marker ";
    stage.accessibility.setNodeAttribute("context", "AXTitle", std::string("MAX"));
    EXPECT_EQ(readFailure(), route + "present)");
    // Puts the title back first, leaving the missing version as the only reason for the next
    // refusal.
    stage.accessibility.setNodeAttribute("context", "AXTitle", std::string("Add agents, context, tools"));
    // A bundle that does not say its version is not on a qualified layout.
    std::filesystem::remove(stage.installation().app / "Contents/Info.plist");
    EXPECT_EQ(readFailure(), route + "absent)");
    EXPECT_EQ(driver.state().modelAdmission, std::nullopt);
}

TEST_F(CursorDesktopAllowanceTest, AChangeDuringTheReadOrAStaleSnapshotAdmitsNothing) {
    // The second look at the window finds another chat selected.
    int windowReads = 0;
    stage.accessibility.rules.push_back(
        {.request = Request::read, .name = "AXWindows", .reaction = [&] {
             // The first look passes unchanged. On the second, the selection moves to the other
             // tab just before the windows are returned, so the two looks disagree.
             if (++windowReads == 2) {
                 stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", false);
                 stage.accessibility.setNodeAttribute("other-tab", "AXSelected", true);
             }
         }});
    EXPECT_EQ(readFailure(),
              "Could not start codex: Cursor desktop model or identity changed during allowance read");
    EXPECT_EQ(driver.state().modelAdmission, std::nullopt);
    // Removes the rule and then restores the selection, so the next read can fail for its age
    // alone.
    stage.accessibility.rules.clear();
    stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", true);
    stage.accessibility.setNodeAttribute("other-tab", "AXSelected", false);

    // One second beyond the 60 s limit.
    stage.storeUsage(stage.clock.now().advanced(-61));
    EXPECT_EQ(readFailure(),
              "Cursor Plan & Usage is older than 60 seconds; refresh that page before dispatch");
    EXPECT_EQ(driver.state().modelAdmission, std::nullopt);
}

} // namespace
} // namespace corvane::cursorDesktopAllowanceTests
