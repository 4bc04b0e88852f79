// The parts of the Cursor desktop driver that every step rests on, over a fake Accessibility tree
// and a verified target in a temporary home: bounded walks, the target window and composer, the
// selection and model-route checks, the window and activity checks and the diagnostics, and what
// the Linux stand-ins make of them.
#include "app/automation/CursorDesktopApprovalAX.hpp"
#include "app/automation/CursorDesktopDelivery.hpp"
#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriver.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorDesktopUsageRefresh.hpp"
#include "app/automation/CursorDesktopWindows.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "domain/core/PlatformWording.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/workspace/Workspace.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"
#include "tests/support/BlockOn.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopDriverTests {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Stage = testing::CursorDesktopStage;

// Why Cursor's desktop chats cannot be written to without Accessibility.
constexpr std::string_view notTrusted =
    platformText("Allow Accessibility access for Cursor desktop delivery");

// The description of the CodexQueueError the action throws, or "no failure".
std::string failureOf(const std::function<void()>& action) {
    // Only CodexQueueError is turned into text. Any other exception leaves the helper and fails
    // the test, so an unexpected error type cannot pass for a held delivery.
    try {
        action();
    } catch (const CodexQueueError& error) {
        return error.what();
    }
    // Returned as text rather than failing here, so that an action which wrongly succeeds shows up
    // in the caller's comparison beside the reason that was expected.
    return "no failure";
}

// The tests compare whole failure texts, so the prefix has to match what() to the character.
// Change it here if the error's wording changes.
std::string held(std::string_view reason) {
    return "Could not start codex: " + std::string(reason);
}

// An empty window.
Json emptyWindow() {
    return {{"id", "window"}, {"role", "AXWindow"}};
}

// A chat tab naming the conversation.
Json tab(std::string_view id, std::string_view conversation, bool selected) {
    // The conversation goes into both identifiers: as it stands in the identifier, and behind
    // "composer-tab-" in the DOM identifier. Two tabs made for one conversation therefore both
    // name it and differ only in their id.
    return {{"id", id},
            {"role", "AXTab"},
            {"selected", selected},
            {"enabled", true},
            {"identifier", conversation},
            {"domIdentifier", "composer-tab-" + std::string(conversation)}};
}

// The members build on one another in the order they are declared: the state takes its platform
// from the stage, and the readers and resolvers take the state. Reordering them would hand a
// constructor something not yet built, and on destruction the stage has to go last.
class CursorDesktopDriverTest : public ::testing::Test {
protected:
    // Runs once all members exist. It puts the fixture tree under pid 4242, the process the stage
    // lists as running, and lifts the suspension, which would otherwise hold back the presses and
    // the activity gate.
    CursorDesktopDriverTest() {
        stage.accessibility.loadApplication(Stage::cursorPID, "chat-window");
        state.suspended = false;
    }

    platform::AXElement element(const std::string& id) const { return stage.accessibility.element(id); }
    // The two flags are passed on in the order resolveTarget takes them, the empty composer first
    // and the permission to select second. The resolved target is dropped, since only the failure
    // text matters here.
    std::string resolveFailure(bool requireEmpty, bool select) {
        return failureOf([&] { targets.resolveTarget(stage.target(), requireEmpty, select); });
    }

    Stage stage;
    // One worker thread, which runs the coroutines of the account and wait test while the test's
    // own thread blocks on their result. The other tests call the driver directly.
    asio::thread_pool pool{1};
    CursorDesktopDriverState state{pool.get_executor(), stage.platform(),
                                   [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                                   stage.installation()};
    CursorElementReader elements{state.platform.accessibility};
    CursorDesktopWindows windows{state, elements};
    CursorDesktopDiagnostics diagnostics{state, elements};
    CursorTargetResolver targets{state, elements, diagnostics};
};

TEST_F(CursorDesktopDriverTest, AWalkIsBreadthFirstAndFailsAtItsBound) {
    const auto walked = elements.boundedWalk(element("pane"));
    // The pane, the box and the row are each the only child of the level above. The last four
    // elements are siblings inside the row and come in child order, for seven nodes in all, a
    // count that the composer scope test meets again.
    const std::vector<platform::AXElement> expected{
        element("pane"),  element("composer-box"), element("composer-row"), element("composer"),
        element("model"), element("context"),      element("send")};
    EXPECT_EQ(walked, expected);

    // A window and 3998 buttons; then one more.
    stage.accessibility.replaceSubtree("window", emptyWindow());
    stage.accessibility.addChildren("window", {{"role", "AXButton"}}, 3998);
    // The starting element counts towards the bound: 1 window and 3998 buttons make 3999 nodes,
    // which still pass. The button added next makes 4000, and the walk throws instead of returning
    // a shortened list.
    EXPECT_EQ(elements.boundedWalk(element("window")).size(), 3999u);
    stage.accessibility.addChildren("window", {{"role", "AXButton"}}, 1);
    EXPECT_EQ(failureOf([&] { elements.boundedWalk(element("window")); }),
              held("Cursor Accessibility tree exceeds the qualified inspection bound"));
    // A cycle is ended by the bound, not by a visited set.
    stage.accessibility.replaceSubtree(
        "window", {{"id", "window"}, {"role", "AXWindow"}, {"children", {{{"ref", "window"}}}}});
    EXPECT_EQ(failureOf([&] { elements.boundedWalk(element("window")); }),
              held("Cursor Accessibility tree exceeds the qualified inspection bound"));
}

TEST_F(CursorDesktopDriverTest, TheTargetWindowIsTheOneWindowOfTheOneCursor) {
    EXPECT_EQ(targets.targetWindow(stage.target()), element("window"));
    // The target's application carries a timeout of 0.3 for Accessibility requests, so a Cursor
    // that does not answer cannot hold up the driver for long.
    EXPECT_EQ(stage.accessibility.timeouts.at(Stage::cursorPID), 0.3);

    const std::string instance = held("The selected local Cursor desktop must be the only running instance");
    // Adds pid 4243 from the same bundle, so the count alone is wrong. The next case has a single
    // process again, but from a folder other than the installation's. Both give the same reason.
    stage.runAnotherCursor();
    EXPECT_EQ(failureOf([&] { targets.targetWindow(stage.target()); }), instance);
    stage.runCursorFrom(stage.home.folder() / "Downloads/Cursor.app");
    EXPECT_EQ(failureOf([&] { targets.targetWindow(stage.target()); }), instance);

    // Puts the one right Cursor back first. Otherwise the instance check would fail again and the
    // two windows would never be looked at.
    stage.runCursorFrom(stage.installation().app);
    stage.accessibility.addApplication(Stage::cursorPID,
                                       Json::array({emptyWindow(), {{"role", "AXWindow"}}}));
    EXPECT_EQ(failureOf([&] { targets.targetWindow(stage.target()); }),
              held("Cursor window ownership is ambiguous; keep one target window open"));
}

TEST_F(CursorDesktopDriverTest, TheTargetComposerMustBeEmptyOnlyWhenAsked) {
    // Spaces and line breaks alone count as empty, so a composer holding only these is accepted
    // although its value is not an empty string.
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string(" \n \n"));
    const auto target = targets.resolveTarget(stage.target(), true, false);
    EXPECT_EQ(target.window, element("window"));
    EXPECT_EQ(target.composer, element("composer"));

    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string("draft"));
    const std::string noEmptyComposer = held(
        "Cursor must expose one empty local composer through Accessibility; existing drafts stay untouched");
    EXPECT_EQ(resolveFailure(true, false), noEmptyComposer);
    // The same draft is no obstacle once emptiness is not asked for. The draft affects only the
    // requireEmpty check, not which composer is found.
    EXPECT_EQ(targets.resolveTarget(stage.target(), false, false).composer, element("composer"));
    // Covers all three calls above: resolving without the select flag reads the tree and performs
    // no action on it, whether it succeeds or fails.
    EXPECT_TRUE(stage.accessibility.actions().empty());
}

TEST_F(CursorDesktopDriverTest, TheTargetIsHeldByTheFirstFailingCheck) {
    // Cases in reverse order of the checks, each applied on top of the ones before.
    const std::vector<std::pair<std::function<void()>, std::string>> cases{
        {[&] { stage.runAnotherCursor(); },
         "The selected local Cursor desktop must be the only running instance"},
        {[&] { stage.accessibility.trusted = false; }, std::string(notTrusted)},
        {[&] { stage.home.signIn("bob@example.com", 123, "\"123\""); },
         "Cursor account, local execution or workspace identity changed"},
        {[&] { stage.session.lock(); }, "Cursor delivery waits for the owner's unlocked desktop"},
    };
    // Nothing is undone between cases, so each new reason has to win over all the earlier ones. In
    // the last round the desktop is locked, the account changed, trust withdrawn and two Cursors
    // running, and the lock is what gets reported. The checks thus run in the order session,
    // account, trust, instance; a check moved in the driver breaks this loop.
    for (const auto& [arrange, reason] : cases) {
        arrange();
        EXPECT_EQ(resolveFailure(false, true), held(reason));
    }
}

TEST_F(CursorDesktopDriverTest, AnUnselectedChatIsNeverSelectedWithoutTheSelectFlag) {
    stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", false);
    stage.accessibility.setNodeAttribute("other-tab", "AXSelected", true);
    // Taken before the failing call, from the same tree, because the failure quotes this text word
    // for word. The 11 nodes are the pane's seven and four outside it, the window among them.
    const std::string inspection = diagnostics.identifierInspection(element("window"), Stage::conversation);
    EXPECT_TRUE(inspection.ends_with("; identifier inspection complete (11/11 nodes)")) << inspection;

    // Now the tree and the state database both point to another chat. The second disagreement adds
    // "stored selection differs" to the reason after the inspection.
    stage.selectStored("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    EXPECT_EQ(resolveFailure(false, false),
              held("Cursor's selected native conversation UUID is unavailable or changed (" + inspection +
                   "; stored selection differs)"));
    EXPECT_TRUE(stage.accessibility.actions().empty());
}

TEST_F(CursorDesktopDriverTest, TheSelectFlagPressesTheChatsOneEnabledControl) {
    stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", false);
    stage.accessibility.setNodeAttribute("other-tab", "AXSelected", true);
    stage.selectStored("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    // Cursor selects the chat and stores the selection when its tab is pressed.
    stage.accessibility.onAction("chat-tab", [&] {
        stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", true);
        stage.accessibility.setNodeAttribute("other-tab", "AXSelected", false);
        stage.selectStored(Stage::conversation);
    });

    const std::string noUniqueControl =
        held("Cursor does not expose this chat's UUID as a unique native conversation control");
    // Suspension outranks the select flag: the chat has exactly one enabled control at this point,
    // yet nothing is pressed, and the reason is the same as for an ambiguous control.
    state.suspended = true;
    EXPECT_EQ(resolveFailure(false, true), noUniqueControl);
    EXPECT_TRUE(stage.accessibility.actions().empty());
    state.suspended = false;

    // A second enabled control naming the chat makes the choice ambiguous.
    stage.accessibility.replaceSubtree("sidebar",
                                       {{"id", "sidebar"},
                                        {"role", "AXGroup"},
                                        {"children",
                                         {tab("chat-tab", Stage::conversation, false),
                                          tab("other-tab", "1b4e28ba-2fa1-11d2-883f-0016d3cca427", true),
                                          tab("copy-tab", Stage::conversation, false)}}});
    // Both chat-tab and copy-tab are enabled and name the conversation. The resolver refuses
    // rather than taking the first, and the empty action list shows that it decides before
    // pressing anything.
    EXPECT_EQ(resolveFailure(false, true), noUniqueControl);
    EXPECT_TRUE(stage.accessibility.actions().empty());

    // A disabled control does not count as a candidate, which leaves chat-tab as the only one. The
    // handler set above still answers for it, although the sidebar was replaced in between.
    stage.accessibility.setNodeAttribute("copy-tab", "AXEnabled", false);
    EXPECT_EQ(targets.resolveTarget(stage.target(), true, true).composer, element("composer"));
    // Comparing the whole list shows one press on the right tab and nothing else, with the refused
    // attempts above adding no entry.
    EXPECT_EQ(stage.accessibility.actions(), std::vector<std::string>{"chat-tab AXPress"});
}

TEST_F(CursorDesktopDriverTest, TheSelectionIsConfirmedByExactlyOneSelectedControlNamingTheChat) {
    const auto window = element("window");
    EXPECT_TRUE(targets.selectionConfirmed(window, stage.target()));
    // The right tab is still selected, but a second selected control makes the evidence ambiguous,
    // so the chat is not confirmed.
    stage.accessibility.setNodeAttribute("other-tab", "AXSelected", true);
    EXPECT_FALSE(targets.selectionConfirmed(window, stage.target()));
    stage.accessibility.setNodeAttribute("other-tab", "AXSelected", false);
    // Only one control is selected again, but its identifier no longer holds the conversation's
    // UUID. The general "composer-tab" text is not enough to name a chat.
    stage.accessibility.setNodeAttribute("chat-tab", "AXIdentifier", std::string("composer-tab"));
    EXPECT_FALSE(targets.selectionConfirmed(window, stage.target()));
}

TEST_F(CursorDesktopDriverTest, AnAdmissionHoldsForSixtySecondsOnTheAdmittedRoute) {
    const auto composer = element("composer");
    EXPECT_FALSE(targets.modelAdmitted(stage.target(), composer));
    // Read once, so that every age below is measured from the same instant of the manual clock.
    const Date now = stage.clock.now();
    struct Case {
        double age;
        bool sameTarget;
        bool admitted;
    };
    // Both ends are inclusive: 60 seconds and 0 seconds hold, 60.5 is too old. An age of -0.5 puts
    // the admission half a second into the future, which is refused as well. The last case is
    // fresh but belongs to another conversation.
    for (const Case each : {Case{60, true, true}, Case{0, true, true}, Case{60.5, true, false},
                            Case{-0.5, true, false}, Case{1, false, false}}) {
        const auto identity =
            each.sameTarget ? stage.target() : stage.target("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
        state.modelAdmission = CursorModelAdmission{identity, "Auto Balance", now.advanced(-each.age)};
        EXPECT_EQ(targets.modelAdmitted(stage.target(), composer), each.admitted) << each.age;
    }
    // The composer must still show the admitted route.
    state.modelAdmission = CursorModelAdmission{stage.target(), "Auto Balance", now};
    // The admission is of age 0 and for the right target, so the changed label alone ends it. An
    // admission therefore cannot outlive a switch of route in the composer.
    stage.accessibility.setNodeAttribute("model", "AXDescription", std::string("Max"));
    EXPECT_FALSE(targets.modelAdmitted(stage.target(), composer));
}

TEST_F(CursorDesktopDriverTest, TheComposerScopeIsThreeGroupsHoldingTheComposerOnce) {
    const auto composer = element("composer");
    // The scope climbs from the composer through the row and the box to the pane. The seven
    // controls match the seven nodes of the pane's walk.
    const auto scope = targets.composerScope(composer);
    EXPECT_EQ(scope.ancestorRoles, std::vector<std::string>(3, "AXGroup"));
    EXPECT_EQ(scope.controls.size(), 7u);
    EXPECT_TRUE(targets.composerMatches(composer, "Auto Balance"));
    EXPECT_FALSE(targets.composerMatches(composer, "GPT-5"));

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> roles;
    };
    const std::vector<Case> cases{
        {"second ancestor a list",
         [&] { stage.accessibility.setNodeAttribute("composer-box", "AXRole", std::string("AXList")); },
         {"AXGroup", "AXList"}},
        {"composer twice in the third level",
         [&] {
             // Undoes the first case, since both work on one tree. With the box still a list, the
             // climb would end at the second level and never reach the duplicate.
             stage.accessibility.setNodeAttribute("composer-box", "AXRole", std::string("AXGroup"));
             stage.accessibility.replaceSubtree(
                 "send", {{"id", "wrapper"}, {"role", "AXGroup"}, {"children", {{{"ref", "composer"}}}}});
         },
         {"AXGroup", "AXGroup", "AXGroup"}},
    };
    for (const Case& each : cases) {
        each.arrange();
        // Empty controls mean that the scope is refused, while the roles tell how far the climb
        // got. A list at the second level stops it after two roles; a duplicate composer is found
        // only after all three groups, so all three are named.
        const auto changed = targets.composerScope(composer);
        EXPECT_EQ(changed.ancestorRoles, each.roles) << each.name;
        EXPECT_TRUE(changed.controls.empty()) << each.name;
    }
}

TEST_F(CursorDesktopDriverTest, ThePromptControlsDiagnosticStopsAtItsDeadlineAndAtACyclicAncestor) {
    // Each level counts its whole subtree anew, so the totals grow on the way up: 5 nodes for the
    // row, 6 with the box, and 11 at the window.
    std::string diagnostic = diagnostics.promptControlsDiagnostic(element("composer"));
    EXPECT_TRUE(
        diagnostic.starts_with("ancestor 1 AXGroup, complete 5/5 nodes, 1 Prompt controls: 2 pop-up buttons, "
                               "1 Auto Balance (1 enabled), 1 context chooser, Max marker absent; "
                               "ancestor 2 AXGroup, complete 6/6 nodes"))
        << diagnostic;
    EXPECT_TRUE(diagnostic.find("ancestor 4 AXWindow, complete 11/11 nodes") != std::string::npos)
        << diagnostic;

    // A slow answer uses up the two seconds within the first level.
    stage.accessibility.rules.push_back({.request = testing::FakeAccessibility::Request::read,
                                         .element = "model",
                                         .name = "AXRole",
                                         .advance = 2.5,
                                         .times = 1});
    // The row and the composer are read at once, then the model's role takes 2.5 seconds of the
    // manual clock. That makes 3 nodes of the 5 known, and the diagnostic ends there without
    // climbing on.
    diagnostic = diagnostics.promptControlsDiagnostic(element("composer"));
    EXPECT_TRUE(diagnostic.starts_with("ancestor 1 AXGroup, partial 3/5 nodes")) << diagnostic;
    EXPECT_TRUE(diagnostic.ends_with("; deadline reached")) << diagnostic;

    // The row's parent leads back to the composer.
    stage.accessibility.replaceSubtree("composer-box",
                                       {{"id", "composer-box"},
                                        {"role", "AXGroup"},
                                        {"children",
                                         {{{"id", "composer-row"},
                                           {"role", "AXGroup"},
                                           {"parent", "composer"},
                                           {"children", {{{"id", "composer"}, {"role", "AXTextArea"}}}}}}}});
    // The slow rule was good for one read and is used up, so this run has its full time. The first
    // ancestor is the row with the composer, 2 nodes; the next would be the composer itself, where
    // the climb began.
    diagnostic = diagnostics.promptControlsDiagnostic(element("composer"));
    EXPECT_TRUE(diagnostic.starts_with("ancestor 1 AXGroup, complete 2/2 nodes, 0 Prompt controls"));
    EXPECT_TRUE(diagnostic.ends_with("; ancestor 2 unavailable or cyclic")) << diagnostic;
}

TEST_F(CursorDesktopDriverTest, WindowCensusCountsTallOrdinaryWindowsOfTheProcess) {
    using Entry = platform::WindowListEntry;
    const platform::WindowBounds tall{0, 0, 800, 600};
    stage.windowList.entries = {
        Entry{Stage::cursorPID, 0, tall, true},
        Entry{Stage::cursorPID, 0, tall, false},
        Entry{Stage::cursorPID, 0, platform::WindowBounds{0, 0, 800, 199}, true}, // too short
        Entry{Stage::cursorPID, 3, tall, true},                                   // not an ordinary window
        Entry{Stage::cursorPID + 1, 0, tall, true},                               // another process
    };
    // Of the five entries the first two count, one on screen and one elsewhere. Only the on-screen
    // window contributes a frame.
    auto census = windows.census(Stage::cursorPID);
    EXPECT_EQ(census.onScreen, 1);
    EXPECT_EQ(census.elsewhere, 1);
    // An assertion that ends the test, because the next line indexes the list.
    ASSERT_EQ(census.frames.size(), 1u);
    EXPECT_EQ(census.frames[0].height, 600);
    // An on-screen window without complete bounds leaves no frames to compare.
    stage.windowList.entries.push_back(
        Entry{Stage::cursorPID, 0, platform::WindowBounds{std::nullopt, 0, 800, 600}, true});
    census = windows.census(Stage::cursorPID);
    // The new window still counts, but its missing x coordinate also discards the complete frame
    // of the first one. The frames are given for all on-screen windows or not at all, so a caller
    // never compares a partial set.
    EXPECT_EQ(census.onScreen, 2);
    EXPECT_TRUE(census.frames.empty());
}

TEST_F(CursorDesktopDriverTest, SettingsAreClosedOnlyWhileTheActivityGatePasses) {
    // Gives the window a control that can be pressed, so an empty action list below means that the
    // gate refused, not that there was nothing to close.
    stage.accessibility.replaceSubtree(
        "send", {{"id", "close"}, {"role", "AXButton"}, {"description", "Close Settings"}});
    // This value is never marked active, yet the last call presses the button with it. Whether
    // Cursor is in front is thus taken from the workspace at the time of the call, not from the
    // copy handed in.
    const platform::RunningApplication cursor{.pid = Stage::cursorPID, .bundle = stage.installation().app};
    // A manual step needs Cursor in front and the user idle for five seconds.
    windows.closeSettings(true, cursor, element("window"));
    EXPECT_TRUE(stage.accessibility.actions().empty());
    stage.workspace.setRunning(
        std::string(cursorBundleIdentifier),
        {{.pid = Stage::cursorPID, .bundle = stage.installation().app, .active = true}});
    // Cursor is in front from here on, so idle time alone decides: 4.9 seconds is refused, for an
    // automatic step too, and exactly 5 is enough for the manual one.
    stage.idle.idle = 4.9;
    windows.closeSettings(true, cursor, element("window"));
    EXPECT_FALSE(windows.activityGate(false, cursor));
    EXPECT_TRUE(stage.accessibility.actions().empty());
    stage.idle.idle = 5;
    windows.closeSettings(true, cursor, element("window"));
    EXPECT_EQ(stage.accessibility.actions(), std::vector<std::string>{"close AXPress"});
    // Cursor in front and the idle time still satisfy the gate, so the refusal comes from the
    // suspension alone.
    state.suspended = true;
    EXPECT_FALSE(windows.activityGate(true, cursor));
}

TEST_F(CursorDesktopDriverTest, EnablingAccessibilityPromptsAndExposesEveryRunningCursor) {
    stage.accessibility.trusted = false;
    CursorDesktopDriver::enableAccessibility(stage.accessibility, stage.workspace);
    EXPECT_EQ(stage.accessibility.trustPrompts, 1);
    // Without trust the call only prompts. No attribute is set on any application until a later
    // call finds the access granted.
    EXPECT_TRUE(stage.accessibility.log.empty());
    stage.accessibility.trusted = true;
    CursorDesktopDriver::enableAccessibility(stage.accessibility, stage.workspace);
    ASSERT_EQ(stage.accessibility.log.size(), 1u);
    EXPECT_EQ(stage.accessibility.log[0].element, "app:4242");
    EXPECT_EQ(stage.accessibility.log[0].request, "set AXManualAccessibility");
}

TEST_F(CursorDesktopDriverTest, TheAccountIsReadOffTheMainThreadAndWaitsRunOnTheInjectedClocks) {
    const CursorDesktopUsageRefresh usageRefresh{state, elements, windows};
    // The coroutine runs on the pool's thread while this one waits for the result, so the files
    // are read away from the calling thread.
    const CursorAccount account =
        testing::blockOn(pool.get_executor(), usageRefresh.readCursorAccount(state.installation));
    EXPECT_EQ(account.id, stage.home.accountID("alice@example.com", "123"));
    // The version comes from the Info.plist that the stage wrote into the app bundle, not from the
    // running process.
    EXPECT_EQ(account.desktopVersion, "3.30.8");
    const double continuous = stage.clock.continuous();
    const CursorDesktopDelivery delivery{state, elements, diagnostics, targets};
    testing::blockOn(pool.get_executor(), delivery.shortWait());
    // The injected sleep moves the manual clock by 0.05 and returns at once, so the test takes no
    // real time. A wait on a real timer would leave this clock where it was.
    EXPECT_EQ(stage.clock.continuous(), continuous + 0.05);
    EXPECT_EQ(delivery.uptimeSeconds(), stage.clock.uptime());
}

TEST(CursorDesktopDriverOnLinux, EveryStepFailsClosedWithTheStandIns) {
    Stage stage;
    platform::UnavailableAccessibility accessibility;
    platform::SystemWorkspace workspace;
    platform::UnmanagedDesktopSession session;
    platform::EmptyWindowList windows;
    const CursorDesktopPlatform staged = stage.platform();
    const CursorDesktopPlatform real{accessibility, workspace,    session,     staged.idle,
                                     windows,       staged.clock, staged.sleep};
    // Only lends its executor to the state. It is never run, as the calls below are all
    // synchronous.
    asio::io_context main;
    CursorDesktopDriverState state{main.get_executor(), real,
                                   [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                                   stage.installation()};
    const CursorElementReader elements{state.platform.accessibility};
    const CursorDesktopDiagnostics diagnostics{state, elements};
    const CursorTargetResolver targets{state, elements, diagnostics};
    state.suspended = false;
    // Trust is checked after the session and the account, so this reason also shows that the
    // unmanaged session and the stage's account passed their checks.
    EXPECT_EQ(failureOf([&] { targets.resolveTarget(stage.target(), true, true); }),
              "Could not start codex: " + std::string(notTrusted));
    EXPECT_EQ(CursorDesktopWindows(state, elements).census(Stage::cursorPID).onScreen, 0);
    // Nothing is compared: the step passes if the call returns without throwing.
    CursorDesktopDriver::enableAccessibility(accessibility, workspace);
}

} // namespace
} // namespace corvane::cursorDesktopDriverTests
