// The inspection of Cursor's chat-creation page and the local-environment setup on it, over the
// fake Accessibility trees of the creation pages of Cursor 3.29.9, 3.29.15 and 3.30.8, in which
// the environment picker opens a "Select Instance" menu and choosing "This Mac" names the local
// environment, as Cursor's do; and what the Linux stand-ins make of the inspection.
#include "app/automation/CursorDesktopDriver.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/accessibility/Accessibility.hpp"
#include "platform/session/DesktopSession.hpp"
#include "platform/workspace/Workspace.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <utility>

namespace corvane::cursorDesktopCreationPageTests {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Stage = testing::CursorDesktopStage;
using SetupAction = CursorDesktopCreation::SetupAction;

// Adds the prefix that each refusal of the driver carries, so the tests need to spell out only the
// reason.
std::string held(std::string_view reason) {
    return "Could not start codex: " + std::string(reason);
}

// Runs the inspection on the executor; the report or the failure's description.
std::string inspect(asio::io_context& main, CursorDesktopDriver& driver, const AgentTargetIdentity& identity,
                    bool reserved, std::optional<SetupAction> action) {
    // A report and a refusal both come back as text. The report travels in the capability's
    // reason, and the capability must stay unqualified: an inspection alone does not make Cursor
    // usable.
    return testing::outcomeOf(main, driver.inspectCreation(identity, reserved, action),
                              [](const AgentCapability& capability) {
                                  EXPECT_FALSE(capability.qualified);
                                  return capability.reason;
                              });
}

// The creation page of a Cursor version in the one window of a Cursor in the background, with a
// driver on it.
struct CreationPage {
    explicit CreationPage(std::string_view version = "3.29.15")
        : stage(version) {
        // The version picks the tree as well as the installation, so both must exist for a version
        // passed here.
        stage.accessibility.loadApplication(Stage::cursorPID, "creation-" + std::string(version));
        driver.state().suspended = false;
        // The window's frame, as the window server lists it on this Space.
        stage.windowList.entries = {{.ownerPID = Stage::cursorPID,
                                     .bounds = platform::WindowBounds{0, 25, 1440, 875},
                                     .onScreen = true}};
        // These hooks give the static tree Cursor's behaviour: raising the window brings the
        // application to the front, and pressing the picker opens its menu.
        stage.accessibility.onAction("window", [this] { setActive(true); });
        stage.accessibility.onAction("environment", [this] { openMenu(); });
        stage.accessibility.onAction("this-mac", [this] {
            // The menu gives way to a group with another role and no items, so a later look finds
            // neither a \"Select Instance\" container nor a \"This Mac\" item.
            stage.accessibility.replaceSubtree("instance-menu", {{"id", "closed-menu"}, {"role", "AXGroup"}});
            // The new description is how the driver can tell that the choice was taken; the picker
            // collapses with it.
            stage.accessibility.setNodeAttribute("environment", "AXDescription",
                                                 std::string("This Mac environment"));
            stage.accessibility.setNodeAttribute("environment", "AXExpanded", false);
        });
    }

    // Goes through the function above, named in full because this member hides it.
    std::string inspect(bool reserved, std::optional<SetupAction> action) {
        return cursorDesktopCreationPageTests::inspect(main, driver, stage.target(), reserved, action);
    }

    // Replaces the running list with one Cursor that differs only in whether it is in front.
    void setActive(bool active) {
        stage.workspace.setRunning(std::string(cursorBundleIdentifier),
                                   {platform::RunningApplication{.pid = Stage::cursorPID,
                                                                 .bundle = stage.installation().app,
                                                                 .active = active}});
    }

    // Cursor's environment menu, open below the picker.
    void openMenu() {
        // Adds four elements: the menu and its three children. The text contains a line break on
        // purpose, so the report has something to fold into one line.
        stage.accessibility.addChildren(
            "window",
            {{"id", "instance-menu"},
             {"role", "AXMenu"},
             {"description", "Select Instance"},
             {"children",
              {{{"id", "this-mac"}, {"role", "AXMenuItem"}, {"title", "This Mac"}, {"enabled", true}},
               {{"role", "AXMenuItem"}, {"title", "Cloud Instance"}, {"enabled", true}},
               {{"static", "Runs agents on\nthis computer"}}}}},
            1);
        // The driver reads the open state from the picker as well as from the menu, so the two
        // have to change together.
        stage.accessibility.setNodeAttribute("environment", "AXExpanded", true);
    }

    // The driver's pauses; `duringNextPause` lands in the next one.
    asio::awaitable<void> pause(double seconds) {
        // The clock moves first, so whatever happens during the pause sees the time at its end.
        stage.clock.advance(seconds);
        // Emptied before it is called, so it acts in one pause only.
        if (const auto meanwhile = std::exchange(duringNextPause, nullptr))
            meanwhile();
        // Gives the executor a turn, so the coroutine really is suspended during a pause, as it
        // would be with a timer.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }

    // Called while the driver member is being constructed. The stage it copies from and the
    // callback member that pause() uses are declared earlier and therefore exist by then.
    CursorDesktopPlatform platform() {
        CursorDesktopPlatform staged = stage.platform();
        staged.sleep = [this](double seconds) { return pause(seconds); };
        return staged;
    }

    // Counts the driver's pauses, as nothing else in the page moves the clock.
    double elapsed() const { return stage.clock.continuous() - started; }

    // The order matters: `started` reads the stage's clock, and the driver at the end uses
    // everything above it.
    Stage stage;
    double started = stage.clock.continuous();
    std::function<void()> duringNextPause;
    asio::io_context main;
    asio::thread_pool pool{1};
    CursorDesktopDriver driver{main.get_executor(), pool.get_executor(), platform(),
                               [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                               stage.installation()};
};

// The common start of a report on an idle page; what follows differs with the controls found.
constexpr std::string_view reportOpening =
    "Unbound creation page; read-only, no targeting authority; 1 Prompt "
    "controls; window main true, focused true; ";

TEST(CursorDesktopNewChatPage, Cursor3_30_8InventoriesEveryWindowReadOnly) {
    CreationPage page("3.30.8");
    // For this version a reservation makes no difference: both values must give the same kind of
    // report.
    for (const bool reserved : {false, true}) {
        const std::string report = page.inspect(reserved, std::nullopt);
        EXPECT_TRUE(report.starts_with(
            "Read-only Cursor 3.30.8 controls; no targeting or Send authority; window 1: "))
            << report;
        EXPECT_NE(report.find("; 1 Prompt controls; ancestor 1 AXGroup"), std::string::npos) << report;
        EXPECT_NE(report.find(" | window 2: "), std::string::npos) << report;
        // The second window has no prompt field, so its part ends by saying that it has no
        // composer scope.
        EXPECT_TRUE(report.ends_with("; 0 Prompt controls; no composer scope")) << report;
    }
    EXPECT_TRUE(page.stage.accessibility.actions().empty());

    // One count below and one above what the inspection accepts. The array holds `count` equal
    // windows, so 0 gives an application without windows.
    for (const std::size_t count : {0, 9}) {
        page.stage.accessibility.addApplication(Stage::cursorPID,
                                                Json(count, {{"role", "AXWindow"}, {"title", "Cursor"}}));
        EXPECT_EQ(page.inspect(false, std::nullopt), held("Cursor window inspection exceeds its bound"));
    }
}

TEST(CursorDesktopNewChatPage, WithoutAReservationTheCreationControlsAreListed) {
    CreationPage page;
    EXPECT_EQ(page.inspect(false, std::nullopt),
              "Read-only Cursor 3.29.9 creation controls: New Chat: 0 buttons, 0 enabled; "
              "New Agent: 1 buttons, 1 enabled");
    // Only the selected chat's empty composer is listed from; nothing is pressed to get there.
    page.stage.accessibility.setNodeAttribute("composer", "AXValue", std::string("draft"));
    EXPECT_EQ(page.inspect(false, std::nullopt),
              held("Cursor must expose one empty local composer through Accessibility; existing drafts stay "
                   "untouched"));
    EXPECT_TRUE(page.stage.accessibility.actions().empty());
}

TEST(CursorDesktopNewChatPage, APausedDriverAnOtherVersionOrAnUnreservedActionIsRefused) {
    CreationPage page;
    // The action is refused for lacking the reservation, before the page's state plays a part.
    EXPECT_EQ(page.inspect(false, SetupAction::environmentMenu),
              held("Environment inspection requires the unresolved creation reservation"));
    page.driver.state().suspended = true;
    EXPECT_EQ(page.inspect(true, std::nullopt),
              held("Cursor creation inspection needs the supported, unpaused desktop"));
    // Lifts the pause again, so the unsupported version is the only cause left for the same
    // refusal.
    page.driver.state().suspended = false;
    page.stage.setVersion("3.31.0");
    EXPECT_EQ(page.inspect(false, std::nullopt),
              held("Cursor creation inspection needs the supported, unpaused desktop"));
    EXPECT_TRUE(page.stage.accessibility.actions().empty());
}

TEST(CursorDesktopNewChatPage, TheUnboundPageReportShowsTheIdlePageAndItsEnvironment) {
    CreationPage page;
    // Reserved and without an action, the inspection describes the page and presses nothing.
    const std::string report = page.inspect(true, std::nullopt);
    EXPECT_TRUE(report.starts_with(std::string(reportOpening) +
                                   "AXButton: New Agent; AXPopUpButton: This Mac, select environment; "
                                   "AXButton: Repositories; AXPopUpButton: Auto Balance; "
                                   "AXPopUpButton: Add agents, context, tools; "
                                   "environment trigger expanded false, actions AXPress,AXShowMenu; "
                                   "Select Instance containers: 0; model ancestors: ancestor 1 AXGroup"))
        << report;

    // An open menu's options are listed, each on one line.
    page.openMenu();
    EXPECT_NE(
        page.inspect(true, std::nullopt)
            .find("environment trigger expanded true, actions AXPress,AXShowMenu; Select Instance "
                  "containers: 1; environment options [AXMenuItem: This Mac; AXMenuItem: Cloud Instance; "
                  "AXStaticText: Runs agents on this computer]; model ancestors: "),
        std::string::npos);
    // A container of 151 elements is counted but its options are not listed.
    page.stage.accessibility.addChildren("instance-menu", {{"role", "AXMenuItem"}, {"title", "Other"}}, 147);
    const std::string large = page.inspect(true, std::nullopt);
    EXPECT_NE(large.find("Select Instance containers: 1; model ancestors: "), std::string::npos) << large;
    // The options are left out as a whole and not cut short.
    EXPECT_EQ(large.find("environment options ["), std::string::npos);
    EXPECT_TRUE(page.stage.accessibility.actions().empty());
}

TEST(CursorDesktopNewChatPage, ABusyPageIsReportedFromAroundItsComposer) {
    // A Stop control in the composer's fourth ancestor: only that subtree's controls are listed,
    // while the environment lines still come from the whole window.
    CreationPage deep;
    // The Stop control is disabled and still marks the page as busy, so its presence is enough.
    deep.stage.accessibility.addChildren("main", {{"button", "Stop"}, {"enabled", false}}, 1);
    EXPECT_TRUE(
        deep.inspect(true, std::nullopt)
            .starts_with("Unbound creation page; read-only, no targeting authority; 1 Prompt controls; "
                         "window main true, focused true; AXButton: Stop; AXPopUpButton: Auto Balance; "
                         "AXPopUpButton: Add agents, context, tools; environment trigger expanded false"));

    // A busy composer with fewer than four ancestors: the whole window is listed.
    CreationPage shallow;
    // Here the typed text marks the page as busy. Replacing \"main\" also removes the model and
    // context pickers, which is why the expected list ends with Repositories.
    shallow.stage.accessibility.replaceSubtree(
        "main",
        {{"id", "main"},
         {"role", "AXGroup"},
         {"children", {{{"role", "AXTextArea"}, {"description", "Prompt"}, {"value", "half-typed"}}}}});
    EXPECT_TRUE(shallow.inspect(true, std::nullopt)
                    .starts_with(std::string(reportOpening) +
                                 "AXButton: New Agent; AXPopUpButton: This Mac, select "
                                 "environment; AXButton: Repositories; environment "));

    // No prompt field: no ancestors to report.
    CreationPage none;
    // Turns the composer into a plain text, leaving the page without a prompt field.
    none.stage.accessibility.replaceSubtree("composer", {{"static", "Loading"}});
    const std::string report = none.inspect(true, std::nullopt);
    EXPECT_TRUE(
        report.starts_with("Unbound creation page; read-only, no targeting authority; 0 Prompt controls; "))
        << report;
    // The ancestors are taken from the prompt field, so the whole section disappears with it.
    EXPECT_EQ(report.find("; model ancestors: "), std::string::npos);
}

TEST(CursorDesktopLocalSetup, ThisMacIsChosenWithOneCheckedPressAfterOpeningThePicker) {
    CreationPage page;
    const std::string report = page.inspect(true, SetupAction::localEnvironment);
    EXPECT_TRUE(report.starts_with(reportOpening)) << report;
    EXPECT_NE(report.find("environment trigger expanded false"), std::string::npos) << report;
    // The order is fixed: the window must be in front before the picker is pressed, and the item
    // exists only once the menu is open.
    EXPECT_EQ(page.stage.accessibility.actions(),
              (std::vector<std::string>{"window AXRaise", "environment AXPress", "this-mac AXPress"}));
    EXPECT_EQ(page.stage.workspace.activations, std::vector<pid_t>{Stage::cursorPID});
    // 0.15 s after bringing Cursor to the front and 0.25 s after each of the two presses, 0.65 s
    // in all.
    EXPECT_NEAR(page.elapsed(), 0.15 + 0.25 + 0.25, 1e-9);

    // With the local environment in place, the repositories control is pressed once.
    EXPECT_TRUE(page.inspect(true, SetupAction::repositories).starts_with(reportOpening));
    EXPECT_EQ(page.stage.accessibility.actions(),
              (std::vector<std::string>{"window AXRaise", "environment AXPress", "this-mac AXPress",
                                        "repositories AXPress"}));
}

TEST(CursorDesktopLocalSetup, InFrontAlreadyNothingIsRaisedAndAnOpenMenuIsOnlyReported) {
    CreationPage page;
    // With Cursor active the raise, the activation and their 0.15 s pause all fall away.
    page.setActive(true);
    EXPECT_NE(
        page.inspect(true, SetupAction::environmentMenu).find("environment options [AXMenuItem: This Mac"),
        std::string::npos);
    EXPECT_EQ(page.stage.accessibility.actions(), std::vector<std::string>{"environment AXPress"});
    EXPECT_TRUE(page.stage.workspace.activations.empty());
    EXPECT_NEAR(page.elapsed(), 0.25, 1e-9);

    // The picker is already expanded: nothing is pressed and nothing waited for.
    EXPECT_NE(page.inspect(true, SetupAction::environmentMenu).find("environment trigger expanded true"),
              std::string::npos);
    EXPECT_EQ(page.stage.accessibility.actions().size(), 1U);
    // Unchanged since the first call, so the second one did not pause.
    EXPECT_NEAR(page.elapsed(), 0.25, 1e-9);
}

// One doubt and the exact trace it should leave. An empty `presses` means that not even the raise
// took place. The rows use designated initializers, which must follow the order of these fields,
// so a new field's position matters.
struct SetupCase {
    std::string name;
    std::function<void(CreationPage&)> change;
    SetupAction action = SetupAction::localEnvironment;
    std::string failure;
    std::vector<std::string> presses{};
    std::string version = "3.29.15";
};

// GoogleTest finds this through the type's namespace and prints the row's name in place of its raw
// bytes.
void PrintTo(const SetupCase& row, std::ostream* out) {
    *out << row.name;
}

class CursorDesktopLocalSetupHeld : public ::testing::TestWithParam<SetupCase> {};

TEST_P(CursorDesktopLocalSetupHeld, StopsAtTheFirstDoubtAndNeverPressesAgain) {
    const SetupCase& row = GetParam();
    CreationPage page(row.version);
    // Applied after the page is complete, so a row can replace what the constructor set up.
    row.change(page);
    // The reservation is given in each row, so its absence cannot be the cause of a refusal.
    EXPECT_EQ(page.inspect(true, row.action), held(row.failure));
    // An exact comparison: it fails on a missing step, on an extra one and on a repeated press.
    EXPECT_EQ(page.stage.accessibility.actions(), row.presses);
}

// What has been done by the time \"This Mac\" is looked for. Rows that stop there or at the check
// just before the press share it.
const std::vector<std::string> pickerOpened{"window AXRaise", "environment AXPress"};

INSTANTIATE_TEST_SUITE_P(
    EveryDoubt, CursorDesktopLocalSetupHeld,
    ::testing::Values(
        SetupCase{.name = "a second window on this Space",
                  .change =
                      [](CreationPage& page) {
                          // Repeats the same entry, so both windows belong to Cursor and have the
                          // right frame; only their number is wrong.
                          page.stage.windowList.entries.push_back(page.stage.windowList.entries.front());
                      },
                  .failure = "Cursor setup needs its idle window on the current Space"},
        SetupCase{.name = "the listed frame differs by more than half a point",
                  .change = [](CreationPage& page) { page.stage.windowList.entries.front().bounds->x = 0.6; },
                  .failure = "Cursor setup needs its idle window on the current Space"},
        SetupCase{.name = "input 4.9 s ago",
                  .change = [](CreationPage& page) { page.stage.idle.idle = 4.9; },
                  .failure = "Cursor setup waits for an idle, empty creation page"},
        SetupCase{.name = "a draft on the page",
                  .change =
                      [](CreationPage& page) {
                          // One letter between a space and a line break: surrounding blanks must
                          // not make a draft look empty.
                          page.stage.accessibility.setNodeAttribute("composer", "AXValue",
                                                                    std::string(" x\n"));
                      },
                  .failure = "Cursor setup waits for an idle, empty creation page"},
        SetupCase{.name = "Cursor 3.29.9 has no qualified This Mac control",
                  .change = [](CreationPage&) {},
                  .failure = "Cursor's exact enabled local setup control is unavailable",
                  .presses = pickerOpened,
                  .version = "3.29.9"},
        SetupCase{.name = "the menu is still open for the repositories",
                  .change = [](CreationPage& page) { page.openMenu(); },
                  .action = SetupAction::repositories,
                  .failure = "Close Cursor's environment menu before repository setup",
                  .presses = {"window AXRaise"}},
        SetupCase{.name = "two This Mac items",
                  .change =
                      [](CreationPage& page) {
                          page.stage.accessibility.onAction("environment", [&page] {
                              page.openMenu();
                              // Two items fit the description equally well, so the driver has no
                              // single control to press and stops.
                              page.stage.accessibility.addChildren(
                                  "instance-menu",
                                  {{"role", "AXMenuItem"}, {"title", "This Mac"}, {"enabled", true}}, 1);
                          });
                      },
                  .failure = "Cursor's exact enabled local setup control is unavailable",
                  .presses = pickerOpened},
        SetupCase{.name = "This Mac offers no press",
                  .change =
                      [](CreationPage& page) {
                          page.stage.accessibility.onAction("environment", [&page] {
                              page.openMenu();
                              // The item keeps its title and stays enabled, so it is found; it
                              // fails at the later check because AXPress is not among its actions.
                              // Hence the different sentence from the row above.
                              page.stage.accessibility.replaceSubtree("this-mac",
                                                                      {{"id", "this-mac"},
                                                                       {"role", "AXMenuItem"},
                                                                       {"title", "This Mac"},
                                                                       {"enabled", true},
                                                                       {"actions", {"AXShowMenu"}}});
                          });
                      },
                  .failure = "Cursor local setup changed before its one native action",
                  .presses = pickerOpened},
        SetupCase{.name = "a pause while Cursor takes the choice",
                  .change =
                      [](CreationPage& page) {
                          page.stage.accessibility.onAction("this-mac", [&page] {
                              // Set from inside the press, so the suspension arrives in the pause
                              // that follows it. The press has already happened and stays in the
                              // expected list; only the look afterwards refuses.
                              page.duringNextPause = [&page] { page.driver.setSuspended(true); };
                          });
                      },
                  .failure = "Cursor changed after its local setup action",
                  .presses = {"window AXRaise", "environment AXPress", "this-mac AXPress"}}));

TEST(CursorDesktopNewChatPageOnLinux, TheStandInsReadNoSupportedVersion) {
    Stage stage;
    platform::UnavailableAccessibility accessibility;
    platform::SystemWorkspace workspace;
    platform::UnmanagedDesktopSession session;
    platform::EmptyWindowList windows;
    const CursorDesktopPlatform staged = stage.platform();
    const CursorDesktopPlatform real{accessibility, workspace,    session,     staged.idle,
                                     windows,       staged.clock, staged.sleep};
    // Cursor's Linux app folder carries no bundle version.
    CursorInstallation installation = stage.installation();
    // A folder without the property list that gives Cursor's version on the other pages.
    installation.app = stage.home.folder() / "usr/share/cursor";
    asio::io_context main;
    // One context serves as both executors here, so no thread pool is needed.
    CursorDesktopDriver driver{main.get_executor(), main.get_executor(), real,
                               [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                               installation};
    // Lifted so that the refusal below comes from the unread version and not from a suspended
    // driver.
    driver.state().suspended = false;
    EXPECT_EQ(inspect(main, driver, stage.target(), false, std::nullopt),
              held("Cursor creation inspection needs the supported, unpaused desktop"));
}

} // namespace
} // namespace corvane::cursorDesktopCreationPageTests
