// The Cursor desktop dispatch over a fake Accessibility tree and a verified target: the preflight,
// and a delivery that types once, reads back, re-proves the target twice and presses Send once,
// leaving every draft in place when it holds.
#include "app/automation/CursorDesktopDelivery.hpp"
#include "app/automation/CursorDesktopDiagnostics.hpp"
#include "app/automation/CursorDesktopDriverState.hpp"
#include "app/automation/CursorElementReader.hpp"
#include "app/automation/CursorTargetResolver.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/app/automation/CursorDesktopStage.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopDeliveryTests {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using Stage = testing::CursorDesktopStage;

class CursorDesktopDeliveryTest : public ::testing::Test {
protected:
    CursorDesktopDeliveryTest() {
        stage.accessibility.loadApplication(Stage::cursorPID, "chat-window");
        state.suspended = false;
        admit(0);
    }

    // An admission of the target whose usage evidence was observed `age` seconds ago.
    void admit(double age) {
        // The negative step puts the observation in the past: admit(61) dates it 61 s before the
        // stage's clock, which the delivery refuses as not fresh, while admit(0) passes.
        state.modelAdmission =
            CursorModelAdmission{stage.target(), "Auto Balance", stage.clock.now().advanced(-age)};
    }

    // Runs the delivery on the main executor; its failure's kind and description, or "sent".
    std::string deliver(const std::string& text, std::optional<Date> deadline = std::nullopt) {
        std::exception_ptr failure;
        asio::co_spawn(main, delivery.deliver(stage.target(), text, deadline),
                       [&](std::exception_ptr error) { failure = error; });
        // run() leaves the context stopped once it is out of work, and a later run() on a stopped
        // context returns at once. Without the restart a second deliver() in one test would do
        // nothing, leave failure empty and report "sent".
        main.restart();
        main.run();
        if (!failure)
            return "sent";
        try {
            std::rethrow_exception(failure);
        } catch (const CodexQueueError& error) {
            // Every kind other than rejected reads as "held". An exception of another type is not
            // caught here and fails the test.
            return (error.kind() == CodexQueueError::Kind::rejected ? "rejected: " : "held: ") +
                   std::string(error.what());
        }
    }

    std::optional<platform::AXValue> composerText() const {
        return stage.accessibility.attributeOf("composer", "AXValue");
    }
    // The writes and presses in order, as "<element> <request>".
    std::vector<std::string> changes() const {
        std::vector<std::string> changes;
        for (const auto& event : stage.accessibility.log) {
            // Entries for the application element are dropped, so the expected lists name only
            // controls. A test that must show that nothing was logged at all reads the log itself.
            if (event.element != "app:4242")
                changes.push_back(event.element + " " + event.request);
        }
        return changes;
    }

    Stage stage;
    asio::io_context main;
    asio::thread_pool pool{1};
    // Each object below is built from ones above it, so the order is fixed. The tests change this
    // state directly, and the delivery sees those changes on its next run.
    CursorDesktopDriverState state{pool.get_executor(), stage.platform(),
                                   [](const Uuid&, const AgentTargetIdentity&) { return std::nullopt; },
                                   stage.installation()};
    CursorElementReader elements{state.platform.accessibility};
    CursorDesktopDiagnostics diagnostics{state, elements};
    CursorTargetResolver targets{state, elements, diagnostics};
    CursorDesktopDelivery delivery{state, elements, diagnostics, targets};
};

TEST_F(CursorDesktopDeliveryTest, AVerifiedMessageIsTypedOnceAndSentWithOnePress) {
    EXPECT_EQ(deliver("hello\nworld"), "sent");
    EXPECT_EQ(changes(), (std::vector<std::string>{"composer set AXValue", "send AXPress"}));
    // The fake leaves the text in the composer after the press, so a test that delivers again must
    // empty the field first.
    EXPECT_EQ(composerText(), platform::AXValue(std::string("hello\nworld")));
}

TEST_F(CursorDesktopDeliveryTest, NothingIsTypedWithoutAnEmptyComposerAndFreshAdmission) {
    state.suspended = true;
    EXPECT_EQ(deliver("hello"), "held: Could not start codex: Cursor desktop dispatch is paused");
    EXPECT_TRUE(stage.accessibility.log.empty());
    state.suspended = false;

    admit(61);
    EXPECT_EQ(deliver("hello"),
              "held: Could not start codex: Cursor desktop needs fresh included-usage and model "
              "evidence before draft entry");
    // Renewing the admission leaves the existing draft as the only reason to refuse.
    admit(0);
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string("earlier draft"));
    EXPECT_EQ(deliver("hello"),
              "held: Could not start codex: Cursor must expose one empty local composer through "
              "Accessibility; existing drafts stay untouched");
    EXPECT_EQ(composerText(), platform::AXValue(std::string("earlier draft")));
    EXPECT_TRUE(changes().empty());
}

TEST_F(CursorDesktopDeliveryTest, AComposerThatChangesTheTextHoldsTheSendAfterTheFullWait) {
    // The field drops a trailing line feed from whatever is set.
    stage.accessibility.onWrite("composer",
                                [](const platform::AXValue& value) -> std::optional<platform::AXValue> {
                                    std::string text = std::get<std::string>(value);
                                    if (text.ends_with('\n'))
                                        text.pop_back();
                                    // The returned value is what the field then holds: "hello"
                                    // with a line feed is stored as "hello", so no read back can
                                    // match the text asked for.
                                    return text;
                                });
    // 40 reads have 39 pauses between them, so the wait lasts at least 39 times 0.05 s, which is
    // 1.95 s on the fake uptime clock. The check is a lower bound, so further pauses in the
    // delivery would not break it.
    const double started = stage.clock.uptime();
    EXPECT_EQ(deliver("hello\n"),
              "held: Could not start codex: Cursor pre-Send check held after text entry: draft text "
              "changed; draft retained");
    // Every read the wait allows was made: 40 reads, 50 ms apart.
    EXPECT_GE(stage.clock.uptime() - started, 1.95);
    EXPECT_EQ(composerText(), platform::AXValue(std::string("hello")));
    // One write and no press: the text is not typed a second time after the mismatch.
    EXPECT_EQ(changes(), std::vector<std::string>{"composer set AXValue"});
}

TEST_F(CursorDesktopDeliveryTest, SendNeedsOneEnabledControlAndAnUnexpiredDeadline) {
    // A deadline equal to now passes.
    EXPECT_EQ(deliver("first", stage.clock.now()), "sent");

    // The usage evidence expires while the Send control is looked for, after the first check.
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string());
    bool expired = false;
    // The reaction runs when the control's AXEnabled is read, but acts only once the composer
    // holds "second", so after the text was typed. It then moves the clock by 1 s, past the 0.5 s
    // that the deadline allows, and the expired flag keeps further reads from moving it again.
    stage.accessibility.rules.push_back({.request = testing::FakeAccessibility::Request::read,
                                         .element = "send",
                                         .name = "AXEnabled",
                                         .reaction = [&] {
                                             if (!expired &&
                                                 stage.accessibility.attributeOf("composer", "AXValue") ==
                                                     platform::AXValue(std::string("second"))) {
                                                 expired = true;
                                                 stage.clock.advance(1);
                                             }
                                         }});
    EXPECT_EQ(
        deliver("second", stage.clock.now().advanced(0.5)),
        "held: Could not start codex: Cursor pre-Send check held before Send: native usage deadline expired; "
        "draft retained");
    EXPECT_EQ(composerText(), platform::AXValue(std::string("second")));
    stage.accessibility.rules.clear();

    // The held delivery kept its draft, which would stop the next one at the empty-composer check
    // before it ever looked for Send.
    stage.accessibility.setNodeAttribute("composer", "AXValue", std::string());
    // A second enabled button beside Send, with a blank title and only a description to tell its
    // purpose, makes the choice ambiguous.
    stage.accessibility.addChildren(
        "composer-row", {{"role", "AXButton"}, {"title", " "}, {"description", "Submit"}, {"enabled", true}},
        1);
    // The clock has moved by at least 1 s; a new admission keeps the age of the evidence out of
    // this case.
    admit(0);
    EXPECT_EQ(deliver("third"),
              "held: Could not start codex: Cursor Send control is missing or ambiguous; draft retained");
    // The log covers all three deliveries, and only the first one got as far as the press.
    EXPECT_EQ(stage.accessibility.actions(), std::vector<std::string>{"send AXPress"});
}

TEST_F(CursorDesktopDeliveryTest, ASendPressWithoutReceiptIsRejectedWithItsReason) {
    // The rule hits the press alone, so the text is typed and the checks pass. From then on it is
    // unknown whether Send took effect, and the failure is of kind rejected instead of held.
    stage.accessibility.rules.push_back({.request = testing::FakeAccessibility::Request::action,
                                         .element = "send",
                                         .error = platform::axError::cannotComplete});
    EXPECT_EQ(deliver("hello"), "rejected: Cursor Send action did not return a conclusive receipt");
}

TEST_F(CursorDesktopDeliveryTest, ThePreflightQualifiesTheVerifiedChatOrSaysWhy) {
    EXPECT_EQ(
        delivery.preflight(stage.target()),
        (AgentCapability{.qualified = true, .reason = "Exact local desktop chat and composer verified"}));

    stage.accessibility.setNodeAttribute("context", "AXTitle", std::string("Max"));
    const AgentCapability held = delivery.preflight(stage.target());
    EXPECT_FALSE(held.qualified);
    // Only the start is compared, so the text after these counts may vary. Changing the title
    // brings up the marker, yet the chooser is still counted as one.
    EXPECT_TRUE(held.reason.starts_with(
        "Cursor composer model preflight held (ancestor 1 AXGroup, complete 5/5 nodes, "
        "1 Prompt controls: 2 pop-up buttons, 1 Auto Balance (1 enabled), 1 context "
        "chooser, Max marker present"))
        << held.reason;

    // The Max marker is still in the tree, so this also shows that a locked session is reported
    // ahead of the model controls.
    stage.session.lock();
    EXPECT_EQ(delivery.preflight(stage.target()),
              (AgentCapability{
                  .reason = "Could not start codex: Cursor delivery waits for the owner's unlocked desktop; "
                            "staged draft inspection unavailable"}));
}

TEST_F(CursorDesktopDeliveryTest, TheStagedDraftDiagnosticComparesTheDraftWithItsDispatch) {
    // An empty composer yields no text at all. Otherwise the diagnostic begins with a semicolon,
    // ready to be appended to another message.
    EXPECT_EQ(delivery.stagedDraftDiagnostic(stage.target()), "");
    const Uuid dispatch = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    const std::string bounded = CursorDesktopDelivery::dispatchText(dispatch);
    EXPECT_EQ(bounded,
              "[CORVANE-DISPATCH:1B4E28BA-2FA1-11D2-883F-0016D3CCA427]\nCorvane bounded local delivery "
              "qualification. Reply exactly CORVANE-CURSOR-READY. Use no tools and do no other work.");
    // The bounded text has 172 units and the added line feed makes 173. The draft therefore
    // differs from both the bounded and the recorded text, which gives false for the two exact
    // comparisons and true for the one with a line feed.
    stage.accessibility.setNodeAttribute("composer", "AXValue", bounded + "\n");
    state.recordedDraft = [&](const Uuid& id, const AgentTargetIdentity&) -> std::optional<std::string> {
        return id == dispatch ? std::optional(bounded) : std::nullopt;
    };
    const std::string diagnostic = delivery.stagedDraftDiagnostic(stage.target());
    EXPECT_TRUE(
        diagnostic.starts_with("; staged draft: 173 units, dispatch marker true, bounded exact false, "
                               "bounded plus LF true, recorded comparison exact false"))
        << diagnostic;
    // Start and end are checked separately, so whatever the diagnostic says between them is left
    // open.
    EXPECT_TRUE(
        diagnostic.ends_with(", model scope true, Send title/description/label 1/0/1, described enabled 0, "
                             "described empty titles 0; 2 pop-up buttons, 1 Auto Balance (1 enabled), 1 "
                             "context chooser, Max marker absent"))
        << diagnostic;
}

} // namespace
} // namespace corvane::cursorDesktopDeliveryTests
