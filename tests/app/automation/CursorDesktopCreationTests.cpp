// Chat creation over the fake Accessibility tree of Cursor 3.29.9's creation page and Cursor's
// state database in a temporary home: a press of "New Chat" makes Cursor select a new draft
// conversation after a delay, as Cursor does. Every case also shows that "New Chat" was pressed
// at most once and whether the caller's flag was set.
#include "app/automation/CursorDesktopDriver.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

namespace corvane::cursorDesktopCreationTests {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Stage = testing::CursorDesktopStage;
using Request = testing::FakeAccessibility::Request;

// The conversation Cursor creates, as Cursor stores it.
constexpr std::string_view created = "9A8B7C6D-1111-4222-8333-444455556666";
// The same id in lower case. The stored row and the tab's identifier carry the upper-case
// spelling, so a creation that handed back the stored text unchanged would fail the comparison.
constexpr std::string_view createdLower = "9a8b7c6d-1111-4222-8333-444455556666";

std::string held(std::string_view reason) {
    return "Could not start codex: " + std::string(reason);
}

// Cursor 3.29.9's creation page with a driver on it, and Cursor's answer to a "New Chat" press.
struct CreationPage {
    CreationPage() {
        stage.accessibility.loadApplication(Stage::cursorPID, "creation-3.29.9");
        driver.state().suspended = false;
        // The press only notes the time; the answer comes later, in sleepWhileCursorWorks. The
        // handler keeps a pointer to this page, so a page must not be copied or moved.
        stage.accessibility.onAction("new-chat", [this] { pressedAt = stage.clock.continuous(); });
    }

    // The creation reservation made on the stage as it was set up.
    CursorDesktopPreparation preparation() const {
        // The list of known conversations is fixed to the source alone, whatever the stage holds
        // by now. A conversation that a case adds beforehand is missing from it and so counts as a
        // change.
        return {.id = platform::randomUuid(),
                .source = stage.target(),
                .desktopVersion = "3.29.9",
                .previousConversationIDs = {std::string(Stage::conversation)},
                .date = stage.clock.now()};
    }

    // Runs the creation on the main executor with the driver's generation unless given; the new
    // conversation id or the failure's description.
    std::string create(std::optional<std::uint64_t> generation = std::nullopt) {
        // The preparation and the driver's generation are read here, after a case has changed the
        // page, so target and date match the altered stage. A given generation lets a case pass
        // one that does not match the driver's.
        return testing::outcomeOf(
            main,
            driver.createChat(preparation(), generation.value_or(driver.suspensionGeneration()), pressed),
            [](const AgentTargetIdentity& identity) { return identity.conversationID; });
    }

    // Counts from the request log and not from pressedAt, so a press that returns an error counts
    // too: the cannotComplete case expects exactly one.
    std::size_t newChatPresses() const {
        return std::ranges::count_if(stage.accessibility.log, [](const auto& event) {
            return event.element == "new-chat" && event.request == "AXPress";
        });
    }

    // The driver's pauses, during which Cursor answers the press once `creationDelay` has passed:
    // the new draft row, its selection in the state database and its selected tab in the window.
    asio::awaitable<void> sleepWhileCursorWorks(double seconds) {
        stage.clock.advance(seconds);
        // Before the press pressedAt is empty, so earlier pauses only move the clock. With the
        // press at 0 and pauses of 0.15 s, the elapsed times are 0.15, 0.30 and 0.45; the third is
        // the first to reach 0.4 and brings the answer. Later pauses meet the time condition as
        // well, and the answered flag keeps them from adding a second tab.
        if (pressedAt && creationDelay && !answered &&
            stage.clock.continuous() - *pressedAt >= *creationDelay) {
            answered = true;
            Json row = testing::localConversation(std::string(created), "ws1");
            row["isDraft"] = true;
            stage.home.composer(row);
            stage.selectStored(created);
            // The old tab is deselected before the new one is added, and nothing is awaited
            // between these steps, so the driver resumes to a tree and a database that agree on
            // the selection.
            stage.accessibility.setNodeAttribute("chat-tab", "AXSelected", false);
            stage.accessibility.addChildren("sidebar",
                                            {{"id", "new-tab"},
                                             {"role", "AXTab"},
                                             {"selected", true},
                                             {"enabled", true},
                                             {"identifier", created},
                                             {"domIdentifier", "composer-tab-" + std::string(created)}},
                                            1);
        }
        // The fake clock has already moved, so no real time is spent. Posting to the coroutine's
        // own executor still suspends it once, which lets other work queued there run, as a real
        // pause would.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }

    // Swaps only the pause function of the stage's platform, so each wait of the driver is also
    // the moment at which Cursor may answer.
    CursorDesktopPlatform platform() {
        CursorDesktopPlatform staged = stage.platform();
        staged.sleep = [this](double seconds) { return sleepWhileCursorWorks(seconds); };
        return staged;
    }

    // Declaration order matters: the driver's initializer uses the stage, main and pool, so these
    // must be constructed before it, and they are destroyed after it.
    Stage stage{"3.29.9"};
    std::optional<double> pressedAt;
    std::optional<double> creationDelay = 0.4; // nothing: Cursor keeps the source selected
    bool answered = false;
    // Shared with createChat, so the test can read it after the creation has ended. It is expected
    // to be true even when the press itself reported an error.
    std::shared_ptr<bool> pressed = std::make_shared<bool>(false);
    asio::io_context main;
    asio::thread_pool pool{1};
    CursorDesktopDriver driver{main.get_executor(), pool.get_executor(), platform(),
                               [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                               stage.installation()};
};

TEST(CursorDesktopCreation, OnePressCreatesTheNewDraftNextToTheSource) {
    CreationPage page;
    const double started = page.stage.clock.continuous();
    EXPECT_EQ(page.create(), createdLower);
    EXPECT_TRUE(*page.pressed);
    EXPECT_EQ(page.stage.accessibility.actions(), std::vector<std::string>{"new-chat AXPress"});
    // Looked at once, then every 0.15 s until Cursor had answered 0.4 s after the press.
    EXPECT_NEAR(page.stage.clock.continuous() - started, 0.45, 1e-9);
}

// One row of the table: a change made to a fresh page and the failure it must lead to. The rows
// use designated initializers, so these fields must keep the order used there.
struct CreationCase {
    std::string name;
    std::function<void(CreationPage&)> change;
    std::string failure;
    bool pressed = false;
    std::optional<std::uint64_t> generation{};
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CreationCase; without it a failing row would be shown as raw bytes.
void PrintTo(const CreationCase& row, std::ostream* out) {
    *out << row.name;
}

class CursorDesktopCreationHeld : public ::testing::TestWithParam<CreationCase> {};

TEST_P(CursorDesktopCreationHeld, PressesNewChatAtMostOnceAndTellsWhetherItDid) {
    const CreationCase& row = GetParam();
    CreationPage page;
    // The change must come first, since create() both takes the preparation and runs the driver to
    // its end.
    row.change(page);
    EXPECT_EQ(page.create(row.generation), held(row.failure));
    EXPECT_EQ(*page.pressed, row.pressed);
    EXPECT_EQ(page.newChatPresses(), row.pressed ? 1U : 0U);
}

// The first six rows are stopped before the press and expect the flag to stay false; the last four
// fail after it and expect the flag set and one press.
INSTANTIATE_TEST_SUITE_P(
    BeforeAndAfterThePress, CursorDesktopCreationHeld,
    ::testing::Values(
        CreationCase{.name = "a conversation appeared since the preparation",
                     .change =
                         [](CreationPage& page) {
                             page.stage.home.composer(
                                 testing::localConversation("1b4e28ba-2fa1-11d2-883f-0016d3cca427", "ws1"));
                         },
                     .failure = "Cursor creation waits for an unchanged, idle owning desktop"},
        CreationCase{.name = "recent input",
                     .change = [](CreationPage& page) { page.stage.idle.idle = 4.9; },
                     .failure = "Cursor creation waits for an unchanged, idle owning desktop"},
        CreationCase{.name = "the source still generates",
                     .change =
                         [](CreationPage& page) {
                             page.stage.accessibility.addChildren(
                                 "main", {{"button", "Stop generating"}, {"enabled", true}}, 1);
                         },
                     .failure = "Cursor exposes an enabled Stop control; creation held"},
        CreationCase{.name = "no creation control",
                     .change =
                         [](CreationPage& page) {
                             // The button is replaced, not disabled, and the page has no "New
                             // Agent" either, which gives 0 buttons for both names in the failure.
                             page.stage.accessibility.replaceSubtree("new-chat", {{"button", "Archive"}});
                         },
                     .failure = "Cursor creation control changed: New Chat: 0 buttons, 0 enabled; "
                                "New Agent: 0 buttons, 0 enabled"},
        CreationCase{.name = "paused and resumed since the caller read the generation",
                     .change = [](CreationPage&) {},
                     .failure = "Cursor creation held before press: paused during preparation",
                     .generation = 1},
        CreationCase{.name = "a draft in the source composer",
                     .change =
                         [](CreationPage& page) {
                             page.stage.accessibility.setNodeAttribute("composer", "AXValue",
                                                                       std::string("draft"));
                         },
                     .failure = "Cursor creation held before press: composer contains a draft"},
        CreationCase{.name = "a keystroke after the press",
                     .change =
                         [](CreationPage& page) {
                             // The idle time falls to 0.3 s only inside the press, so the checks
                             // before it still see the stage's own value and pass.
                             page.stage.accessibility.onAction("new-chat",
                                                               [&page] { page.stage.idle.idle = 0.3; });
                         },
                     .failure = "Cursor changed during creation; intent retained",
                     .pressed = true},
        CreationCase{.name = "an Accessibility error on the press",
                     .change =
                         [](CreationPage& page) {
                             // The error leaves open whether Cursor acted on the press, so the
                             // flag must be true here as well.
                             page.stage.accessibility.rules.push_back(
                                 {.request = Request::action,
                                  .element = "new-chat",
                                  .error = platform::axError::cannotComplete});
                         },
                     .failure = "Cursor chat creation is uncertain; do not repeat the intent",
                     .pressed = true},
        CreationCase{
            .name = "the source stays selected",
            .change = [](CreationPage& page) { page.creationDelay.reset(); },
            .failure = "Cursor creation needs reconciliation; the new local draft was not fully verified",
            .pressed = true},
        CreationCase{
            .name = "the new chat is not a draft",
            .change =
                [](CreationPage& page) {
                    // Answers inside the press, with no delay. The row lacks the isDraft that
                    // sleepWhileCursorWorks adds, and the tabs stay as they were.
                    page.stage.accessibility.onAction("new-chat", [&page] {
                        page.stage.home.composer(testing::localConversation(std::string(created), "ws1"));
                        page.stage.selectStored(created);
                    });
                },
            .failure = "Cursor creation needs reconciliation; the new local draft was not fully verified",
            .pressed = true}));

} // namespace
} // namespace corvane::cursorDesktopCreationTests
