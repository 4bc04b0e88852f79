/*
 * Checks the judgements made about a composer: whether its controls show the wanted model setup,
 * whether a draft has arrived, and whether the desktop session is interactive. Summary functions
 * turn similar evidence into one line of counts and flags. Most tests are plain input and output,
 * but the WaitForExact fixture runs a coroutine on its own io_context with a manual clock, where
 * time moves only when a pause advances it.
 */
#include "domain/core/Clock.hpp"
#include "domain/cursor/CursorDesktopModel.hpp"
#include "domain/cursor/CursorDraftEntry.hpp"
#include "domain/cursor/CursorDraftEvidence.hpp"
#include "domain/cursor/CursorSelectionEvidence.hpp"
#include "domain/cursor/DesktopSessionReadiness.hpp"
#include "tests/support/ManualClock.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::cursorComposerEvidenceTests {
namespace {

namespace asio = boost::asio;
using Model = CursorDesktopModel;
using Control = Model::Control;

// Passing nullopt gives a control with no enabled state, which a match refuses where true would
// pass.
Control popUp(std::vector<std::string> names, std::optional<bool> enabled = true) {
    return Control{"AXPopUpButton", std::move(names), enabled};
}

// The name has extra space inside, so the positive cases below also show that such spacing is
// stripped before the comparison with "Auto Balance".
const Control model = popUp({"Auto  Balance"});
const Control chooser = popUp({"Add agents, context, tools"});

TEST(CursorDesktopModel, QualifiedComposerControls) {
    const auto matches = [](std::vector<Control> controls, std::string_view version = "3.30.8") {
        return Model::matches(version, "Auto Balance", controls);
    };
    EXPECT_TRUE(matches({model, chooser, Control{"AXButton", {"Send"}, true}}));
    // The controls are the same in this call and the next, so the version alone decides: 3.29.9
    // passes and 3.31.0 does not.
    EXPECT_TRUE(matches({model, chooser}, "3.29.9"));
    EXPECT_FALSE(matches({model, chooser}, "3.31.0"));
    // The model name is compared whole, so a mere beginning of it does not match.
    EXPECT_FALSE(Model::matches("3.30.8", "Auto", std::vector{model, chooser}));
    EXPECT_FALSE(matches({popUp({"auto balance"}), chooser})) << "stripping keeps case";
    // The first button bears both names, so the chooser turns up twice and the match fails.
    EXPECT_FALSE(matches({popUp({"Auto Balance", "Add agents, context, tools"}), chooser}));
    EXPECT_FALSE(matches({model, chooser, popUp({"Auto Balance"})})) << "three pop-up buttons";
    EXPECT_FALSE(matches({model, popUp({"Add agents, context, tools"}, std::nullopt)}));
    // A Max marker spoils the match on a static text as well as on a button. It is looked for as a
    // word and without regard to case: "MAX" and "Max Mode" count, "Maximum" does not.
    EXPECT_FALSE(matches({model, chooser, Control{"AXStaticText", {"MAX"}, std::nullopt}}));
    EXPECT_FALSE(matches({model, chooser, Control{"AXButton", {"Max Mode"}, true}}));
    EXPECT_TRUE(matches({model, chooser, Control{"AXButton", {"Maximum"}, true}}));
}

TEST(CursorDesktopModel, ComposerScope) {
    const Control prompt{"AXTextArea", {"Prompt"}, true};
    // Three enclosing groups are what a match needs; two and four fail below with the same
    // controls.
    const std::vector<std::string> groups(3, "AXGroup");
    EXPECT_TRUE(
        Model::matches("3.30.8", "Auto Balance", Model::ComposerScope{groups, {prompt, model, chooser}}));
    EXPECT_FALSE(Model::matches("3.30.8", "Auto Balance",
                                Model::ComposerScope{{"AXGroup", "AXGroup"}, {prompt, model, chooser}}));
    EXPECT_FALSE(Model::matches(
        "3.30.8", "Auto Balance",
        Model::ComposerScope{std::vector<std::string>(4, "AXGroup"), {prompt, model, chooser}}));
    // The prompt has to be there exactly once: two text areas fail here, and none fails in the
    // next check.
    EXPECT_FALSE(Model::matches("3.30.8", "Auto Balance",
                                Model::ComposerScope{groups, {prompt, prompt, model, chooser}}));
    EXPECT_FALSE(Model::matches("3.30.8", "Auto Balance", Model::ComposerScope{groups, {model, chooser}}));
}

TEST(CursorDesktopModel, Summary) {
    // A button counts under every name it bears. The first one adds to both tallies, so with the
    // chooser there are 2 context choosers, and with the disabled button 2 Auto Balance of which 1
    // is enabled.
    EXPECT_EQ(
        Model::summary(std::vector{popUp({"Auto Balance", "Add agents, context, tools"}), chooser,
                                   popUp({"Auto Balance"}, false), Control{"AXButton", {"max on"}, true}}),
        "3 pop-up buttons, 2 Auto Balance (1 enabled), 2 context chooser, Max marker present");
    EXPECT_EQ(Model::summary({}),
              "0 pop-up buttons, 0 Auto Balance (0 enabled), 0 context chooser, Max marker absent");
}

// Runs waitForExact on an io_context against a manual clock that each pause moves on.
class WaitForExact : public ::testing::Test {
protected:
    using Reader = std::function<std::optional<std::string>()>;

    // Drives one wait to its end and returns its answer, or rethrows what the coroutine threw,
    // since the future carries the exception. Use it once per test: an io_context that has run out
    // of work stays stopped until restart() is called, so a second wait would never finish.
    bool run(Reader read, double pause = 0.05, std::function<double()> now = nullptr) {
        if (!now)
            now = [this] { return clock.uptime(); };
        // The captures of a coroutine lambda live in the closure and not in the coroutine frame.
        // This local outlasts the pauses because context.run() finishes before the function
        // returns.
        auto wait = [this, pause]() -> asio::awaitable<void> {
            ++waits;
            clock.advance(pause);
            co_return;
        };
        auto done = asio::co_spawn(
            context, CursorDraftEntry::waitForExact("hello", now, std::move(read), wait), asio::use_future);
        // The coroutine runs on this thread, inside this call. Asking the future first would block
        // forever.
        context.run();
        return done.get();
    }

    // A composer that shows the expected draft from its `matchingRead`-th read on (0: never).
    Reader composer(int matchingRead) {
        // Until the matching read the answers alternate, nullopt on odd reads and "hell" on even
        // ones, so neither a missing text nor a beginning of the draft may pass for a match.
        return [this, matchingRead]() -> std::optional<std::string> {
            ++reads;
            if (matchingRead != 0 && reads >= matchingRead)
                return "hello";
            return reads % 2 == 0 ? std::optional<std::string>("hell") : std::nullopt;
        };
    }

    // GoogleTest builds a new fixture object for each test, so the context, the clock and both
    // counters start afresh.
    asio::io_context context;
    testing::ManualClock clock;
    int reads = 0;
    int waits = 0;
};

TEST_F(WaitForExact, ReadsUntilTheDraftMatches) {
    EXPECT_TRUE(run(composer(3)));
    EXPECT_EQ(reads, 3);
    EXPECT_EQ(waits, 2);
}

TEST_F(WaitForExact, AMatchOnTheFirstReadNeverWaits) {
    EXPECT_TRUE(run(composer(1)));
    EXPECT_EQ(waits, 0);
}

TEST_F(WaitForExact, ReadsAtMostFortyTimes) {
    // Forty pauses of 0.01 s add up to only 0.4 s, so the count ends this wait and not the time
    // limit. The last failed read is still followed by a pause, hence 40 waits as well.
    EXPECT_FALSE(run(composer(0), 0.01));
    EXPECT_EQ(reads, 40);
    EXPECT_EQ(waits, 40);
}

TEST_F(WaitForExact, ReadsOnlyWithinTwoSecondsOfTheFirstClockReading) {
    // Sixteen pauses of 0.125 s make exactly 2 s, and a read needs less than that to have passed,
    // so the 17th, the first that would match, is never made. Unlike 0.1, the step has an exact
    // binary form.
    EXPECT_FALSE(run(composer(17), 0.125)) << "the draft that shows at 2 s is not read";
    EXPECT_EQ(reads, 16); // at 0, 0.125, ... 1.875 s
}

TEST_F(WaitForExact, ABackwardsClockEndsAtOnce) {
    // Each call gives one second less than the last: the start is 99 and the next reading 98.
    // Elapsed time is negative, so no read is made although the first would have matched.
    EXPECT_FALSE(run(composer(1), 0.05, [time = 100.0]() mutable { return time -= 1; }));
    EXPECT_EQ(reads, 0);
}

TEST_F(WaitForExact, ReaderErrorsPropagate) {
    EXPECT_THROW(run([]() -> std::optional<std::string> { throw std::runtime_error("unreadable"); }),
                 std::runtime_error);
}

TEST_F(WaitForExact, CancellationStopsBeforeTheNextRead) {
    asio::cancellation_signal cancel;
    // The signal is raised inside the pause that follows the first read, so the wait has to notice
    // it before reading again.
    const auto cancelDuringWait = [&]() -> asio::awaitable<void> {
        ++waits;
        // A coroutine started with co_spawn reacts to terminal cancellation by default, so no
        // filter has to be set for this type.
        cancel.emit(asio::cancellation_type::terminal);
        co_return;
    };
    // Stays empty unless the wait throws, so a wait that merely returned false would fail the
    // comparison at the end.
    std::optional<boost::system::error_code> stopped;
    // Kept as a named local because the coroutine reaches its captures through this closure, and
    // it runs only later, inside context.run().
    const auto caller = [&]() -> asio::awaitable<void> {
        // Leave the cancellation to the wait itself rather than to asio's checks around it.
        co_await asio::this_coro::throw_if_cancelled(false);
        try {
            co_await CursorDraftEntry::waitForExact(
                "hello", [this] { return clock.uptime(); }, composer(0), cancelDuringWait);
        } catch (const boost::system::system_error& error) {
            stopped = error.code();
        }
    };
    // Binding the slot to the completion token is what connects the signal to this coroutine and
    // to the wait it is suspended in.
    asio::co_spawn(context, caller(), asio::bind_cancellation_slot(cancel.slot(), asio::detached));
    context.run();
    EXPECT_EQ(stopped, asio::error::operation_aborted);
    EXPECT_EQ(reads, 1);
}

TEST(CursorDraftEvidence, Summary) {
    // Counts are given as expected/actual. The texts share "ab" and then differ in the line
    // ending, so turning the expected LF into CR makes them equal while the other two repairs do
    // not.
    EXPECT_EQ(
        CursorDraftEvidence::summary("ab\n", "ab\r"),
        "exact false, units 3/3, common prefix 2, LF 1/0, actual CR 1, LF to space false, LF to CR true, "
        "plus LF false");
    // Lengths are in UTF-16 units: "a", the accented letter and the surrogate pair of the emoji
    // make 4, and the line feed is the fifth. Adding that line feed to the expected text gives the
    // actual one.
    EXPECT_EQ(
        CursorDraftEvidence::summary("a\u00E9😀", "a\u00E9😀\n"),
        "exact false, units 4/5, common prefix 4, LF 0/1, actual CR 0, LF to space false, LF to CR false, "
        "plus LF true");
    // Equality follows Unicode canonical equivalence while the counts stay raw. The letter with a
    // combining accent equals the composed letter, yet the units are 4 and 3 and the very first
    // unit differs.
    EXPECT_EQ(CursorDraftEvidence::summary("e\u0301 b", "\u00E9 b"),
              "exact true, units 4/3, common prefix 0, LF 0/0, actual CR 0, LF to space true, LF to CR true, "
              "plus LF false");
}

TEST(CursorSelectionEvidence, Summary) {
    using Node = CursorSelectionEvidence::Node;
    const std::string expected = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const std::string upper = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    // The tab, radio button and row are the 3 controls. Only the tab and row have an identifier
    // that is a UUID as a whole; the radio button's is embedded in a longer name and shows up
    // under the target alone. Case is ignored, so the upper-case tab still matches. A role
    // containing a digit is reported as unknown-role, and the UUID behind 513 other characters is
    // not reported.
    const std::vector<Node> nodes{
        Node{"AXTab", true, upper, std::nullopt},
        Node{"AXRadioButton", false, std::nullopt, "composer-" + expected},
        Node{"AXRow", std::nullopt, "1b4e28ba-2fa1-11d2-883f-0016d3cca427", std::nullopt},
        Node{"AX2Row", true, std::nullopt, expected},
        Node{"AXGroup", std::nullopt, "x" + std::string(512, 'a') + expected, std::nullopt},
    };
    EXPECT_EQ(CursorSelectionEvidence::summary(nodes, expected),
              "3 tab/radio/row controls, 1 selected, 2 expose a conversation UUID; "
              "all roles: 2 AXIdentifier UUIDs, 1 AXDOMIdentifier UUIDs; "
              "target UUID identifiers: AXRadioButton AXDOMIdentifier embedded selected=false:1, "
              "AXTab AXIdentifier exact selected=true:1, unknown-role AXDOMIdentifier exact selected=true:1; "
              "selected controls: AXTab AXIdentifier=present AXDOMIdentifier=absent");
    // A target that is not a UUID empties only the target part; the counts and the selected
    // controls stay as they were.
    EXPECT_EQ(CursorSelectionEvidence::summary(nodes, "not-a-uuid"),
              "3 tab/radio/row controls, 1 selected, 2 expose a conversation UUID; "
              "all roles: 2 AXIdentifier UUIDs, 1 AXDOMIdentifier UUIDs; target UUID identifiers: none; "
              "selected controls: AXTab AXIdentifier=present AXDOMIdentifier=absent");

    std::vector<Node> many;
    // Seven roles with two selected states make 14 different shapes, of which 12 are listed and 2
    // only counted. The selected controls name just the row and the tab, in alphabetical order and
    // not in the order given.
    for (const std::string role : {"AXTab", "AXRow", "AXCell", "AXButton", "AXLink", "AXImage", "AXGroup"}) {
        for (const std::optional<bool> selected : {std::optional<bool>(true), std::optional<bool>(false)}) {
            many.push_back(Node{role, selected, expected, std::nullopt});
        }
    }
    const std::string summary = CursorSelectionEvidence::summary(many, expected);
    EXPECT_NE(summary.find("; 2 further target shapes; selected controls: AXRow AXIdentifier=present "
                           "AXDOMIdentifier=absent, AXTab AXIdentifier=present AXDOMIdentifier=absent"),
              std::string::npos)
        << summary;
}

TEST(DesktopSessionReadiness, NeedsTheOwnersUnlockedConsoleSession) {
    struct Case {
        DesktopSessionReadiness readiness;
        bool interactive;
    };
    // The first two facts must be present and true. Of the last two, one known to be false is
    // enough as long as the other is not true; with both absent the session does not count as
    // interactive.
    for (const Case& c : std::vector<Case>{
             {{true, true, false, std::nullopt}, true},
             {{true, true, std::nullopt, false}, true},
             {{true, true, std::nullopt, std::nullopt}, false},
             {{false, true, false, false}, false},
             {{true, std::nullopt, false, false}, false},
             {{true, true, true, false}, false},
             {{true, true, false, true}, false},
         }) {
        EXPECT_EQ(c.readiness.interactive(), c.interactive);
    }
}

} // namespace
} // namespace corvane::cursorComposerEvidenceTests
