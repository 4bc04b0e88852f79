// Return and Escape in every question the application asks before it acts. Where the action
// cannot be taken back (it deletes, or hands something to an agent), Return cancels as Escape does
// and the files stay as they were; only Tab to the action and then Return does it. Where the
// action is what the sheet was opened for and can be undone (an install), Return does it.
#include "app/SetupCoordinator.hpp"
#include "app/settings/AdvancedDiagnosticActions.hpp"
#include "app/ui/AboutView.hpp"
#include "app/ui/ActivityHistoryView.hpp"
#include "app/ui/OverviewContentView.hpp"
#include "app/ui/OverviewView.hpp"
#include "app/ui/settings/AdvancedDiagnosticsView.hpp"
#include "app/ui/settings/ClaudeSetupView.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/CursorHookPreviewSheet.hpp"
#include "tests/app/DashboardFixture.hpp"
#include "tests/support/Patience.hpp"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>

namespace corvane::ui::confirmationKeysTests {
namespace {

using testing::drain;

enum class Keys { returnKey, escape, tabThenReturn };

// A file that is missing or cannot be opened reads as empty text, so comparing two readings also
// notices a file being created or deleted.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// The one confirmation on screen, of whatever kind of sheet it is.
QDialog* shownDialog() {
    // Looks through the application's top-level windows instead of asking a view, which finds the
    // sheet whichever view opened it. Hidden dialogs are passed over, and null means that nothing
    // is up yet.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Types the keys where the focus is in the dialog, as a user would.
void press(QDialog& dialog, Keys keys) {
    // Evaluated anew for each key, because Tab moves the focus and the Return after it must go to
    // the newly focused button. With no focused child the dialog itself gets the key.
    auto focused = [&dialog]() -> QWidget* {
        return dialog.focusWidget() != nullptr ? dialog.focusWidget() : &dialog;
    };
    if (keys == Keys::tabThenReturn)
        QTest::keyClick(focused(), Qt::Key_Tab);
    QTest::keyClick(focused(), keys == Keys::escape ? Qt::Key_Escape : Qt::Key_Return);
}

// Holds whichever view or sheet a row needs, so that it outlives the row's prepare step and is
// still there for open and acted.
struct ConfirmationFixture : testing::DashboardFixture {
    std::unique_ptr<ActivityHistoryView> activity;
    std::unique_ptr<AboutView> about;
    std::unique_ptr<ClaudeSetupView> claude;
    std::unique_ptr<QWidget> owner;
    std::unique_ptr<CursorHookPreviewSheet> cursorSheet;
    std::unique_ptr<ConfirmationDialog> question;
    std::unique_ptr<AdvancedDiagnosticsView> diagnostics;
    std::unique_ptr<OverviewView> overview;
    // Set by the callbacks of rows whose action is only reported, not carried out on a file.
    bool applied = false;
    // The file's text as prepare left it; acted compares the current text with it.
    std::string before;

    void SetUp() override {
        // Stands in for the bundled hook: it succeeds for --self-test and fails for anything else.
        // It is written before the runtime starts.
        testing::writeScript(folder / "bundle" / "corvane-hook",
                             "#!/bin/sh\n[ \"$1\" = --self-test ] && exit 0\nexit 1\n");
        startRuntime();
    }
    void TearDown() override {
        // Views go in the reverse of their declaration, before the base class takes down the
        // runtime they use. Left to the destructor, they would outlive that teardown. The owner
        // goes after the question and the Cursor sheet, because a Qt parent deletes its children
        // and the unique_ptrs would then delete them a second time.
        overview.reset();
        diagnostics.reset();
        question.reset();
        cursorSheet.reset();
        owner.reset();
        claude.reset();
        about.reset();
        activity.reset();
        DashboardFixture::TearDown();
    }

    std::filesystem::path claudeSettings() const { return folder / "claude" / "settings.json"; }
    ClaudeSetupView& openClaudeSetup() {
        claude = std::make_unique<ClaudeSetupView>(runtime, io.get_executor(), PlatformReach::mac());
        claude->show();
        return *claude;
    }
    // Valid only after openClaudeSetup, since claude is null before it. The rows below use button
    // 0 to install the hook and button 1 to remove it.
    QPushButton& hookButton(std::size_t index) { return claude->hooks().hook.button(index); }
    // The worker's one Codex chat, with a message of the user's due in 25 minutes.
    void publishChatWithScheduledMessage() {
        WorkerSnapshot snapshot;
        snapshot.chats =
            std::vector<CodexThreadState>{{.id = ConversationRef::fromKey(chatID), .name = "Docs"}};
        ContinuationAction scheduled;
        // The overview row looks for this same id in the trace after cancelling, so the two must
        // be changed together.
        scheduled.id = Uuid::parse("6F9619FF-8B86-4011-B42D-00CF4FC964FF").value();
        scheduled.thread = ConversationRef::fromKey(chatID);
        scheduled.name = "Docs";
        scheduled.state = ContinuationState::pending;
        // 1500 seconds are the 25 minutes, counted from the fixture's clock, so the message is
        // still pending when the views read it.
        scheduled.due = clock->now().advanced(1500);
        snapshot.actions = {scheduled};
        continuation->publish(snapshot);
    }
    // Matches a whole entry, so an entry with arguments has to be given with them, as in
    // "continuation.cancel(<id>)".
    bool traced(const std::string& entry) const { return std::ranges::find(trace, entry) != trace.end(); }

    const std::string chatID = "0199a1b2-c3d4-7e5f-8a9b-000000000001";

    // Brings the confirmation up with `open` (which may wait for its answer, as a modal question
    // does) and types the keys in it as soon as it is on screen.
    void answer(Keys keys, const std::function<void()>& open) {
        // Shared by the timer, which sets it, and the wait below, which ends on it.
        bool answered = false;
        QTimer typing;
        // A zero interval fires whenever the event loop is otherwise idle, including the nested
        // loop of a modal question. That is how the keys get typed while open() is still blocked.
        typing.setInterval(0);
        QObject::connect(&typing, &QTimer::timeout, [&] {
            QDialog* dialog = shownDialog();
            if (dialog == nullptr || answered)
                return;
            // Set before the keys are pressed: handling them may run the event loop and fire the
            // timer again, which would type them twice.
            answered = true;
            press(*dialog, keys);
            // A sheet whose action leaves closing to its owner is closed here, after the fact.
            if (dialog->isVisible())
                dialog->hide();
        });
        // Must run before open(), since a modal question does not return until it has been
        // answered.
        typing.start();
        open();
        // For sheets that open without blocking, this turns both the io context and the Qt event
        // loop until the timer has found the dialog.
        testing::eventually([&] { return answered; },
                            [this] {
                                drain(io);
                                QCoreApplication::processEvents();
                            });
        typing.stop();
        // Work started by the answer may still be queued, so it is run before the caller asks
        // whether the action was done.
        drain(io);
        QCoreApplication::processEvents();
        ASSERT_TRUE(answered) << "no confirmation came up";
    }
};

// One question and how to judge its answer. The steps run as prepare, acted (which must still be
// false), open with the keys typed, then acted again.
struct Case {
    const char* name;
    ConfirmationKind kind;
    // Sets the scene up and remembers what the action would change.
    std::function<void(ConfirmationFixture&)> prepare;
    // Asks the question.
    std::function<void(ConfirmationFixture&)> open;
    // Whether the action was done.
    std::function<bool(ConfirmationFixture&)> acted;
};

// Cursor's hook review, installing or removing: the sheet the Cursor page opens.
Case cursorHooksCase(const char* name, bool installing) {
    // Installing can be undone by removing, so the kind follows the flag, and with it what Return
    // is expected to do.
    return {name, installing ? ConfirmationKind::reversible : ConfirmationKind::irreversible,
            [](ConfirmationFixture& f) { f.owner = std::make_unique<QWidget>(); },
            [installing](ConfirmationFixture& f) {
                // Only the apply callback sets applied; the other callback does nothing, so a
                // cancelled sheet leaves it false.
                f.cursorSheet = std::make_unique<CursorHookPreviewSheet>(
                    installing, f.folder / "cursor" / "hooks.json", [&f] { f.applied = true; }, [] {},
                    f.owner.get());
                f.cursorSheet->show();
            },
            [](ConfirmationFixture& f) { return f.applied; }};
}

// Tests refer to rows by index, and the index appears in their names, so inserting a row in the
// middle renames the tests after it.
const Case cases[] = {
    {"clearing Claude's approval history", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) {
         for (int number : {1, 2, 3})
             f.runtime->approvals()->appendFinished(testing::DashboardFixture::finished(number));
         // Lets the queued appends reach the log before its text is remembered; otherwise a late
         // write would look like a clear.
         drain(f.io);
         f.before = fileText(f.paths().activityLog());
         // An empty log would make a clear impossible to see. The assertion leaves only this
         // lambda, so the test wraps prepare in ASSERT_NO_FATAL_FAILURE.
         ASSERT_FALSE(f.before.empty());
         f.activity = std::make_unique<ActivityHistoryView>(f.runtime, DashboardDialogs::standard());
         f.activity->show();
         f.activity->sourcePicker().setCurrentIndex(f.activity->sourcePicker().findText("Claude"));
     },
     [](ConfirmationFixture& f) { f.activity->clearButton().click(); },
     [](ConfirmationFixture& f) {
         // Anything short of a clear leaves the history whole, byte for byte.
         return fileText(f.paths().activityLog()) != f.before;
     }},
    {"removing Corvane 1.0's files", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) {
         const auto legacy = f.paths().legacyFiles()[0];
         std::filesystem::create_directories(legacy.parent_path());
         std::ofstream(legacy) << "old settings";
         // The setup has to look again to learn of the file just written, and the drain lets that
         // finish before the view is built on it.
         f.runtime->setup()->refresh();
         drain(f.io);
         f.about = std::make_unique<AboutView>(*f.runtime->setup(), DashboardDialogs::standard());
         f.about->show();
     },
     [](ConfirmationFixture& f) { f.about->removeButton().click(); },
     [](ConfirmationFixture& f) { return !std::filesystem::exists(f.paths().legacyFiles()[0]); }},
    {"removing Corvane's hook from Claude Code", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) {
         // Installs the hook first, by clicking through the plan sheet, so that there is something
         // to remove. The text is remembered only afterwards; taken earlier, the install itself
         // would count as the action.
         f.openClaudeSetup();
         f.hookButton(0).click();
         ASSERT_TRUE(f.claude->planSheet());
         f.claude->planSheet()->installButton().click();
         f.before = fileText(f.claudeSettings());
         ASSERT_FALSE(f.before.empty());
     },
     [](ConfirmationFixture& f) { f.hookButton(1).click(); },
     [](ConfirmationFixture& f) { return fileText(f.claudeSettings()) != f.before; }},
    cursorHooksCase("removing Corvane's Cursor hooks", false),
    {"scheduling a reviewed message", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) {
         // The chat must be published before the panel is pointed at it. The check on the button
         // below matters because clicking a disabled button does nothing, and no question would
         // come up.
         f.publishChatWithScheduledMessage();
         auto panel = AdvancedDiagnosticActions::create(f.io.get_executor(), f.continuation,
                                                        f.runtime->isPaused(), f.clock);
         panel->chat().set(f.chatID);
         f.diagnostics =
             std::make_unique<AdvancedDiagnosticsView>(panel, *f.runtime->setup(), DashboardDialogs{});
         f.diagnostics->show();
         ASSERT_TRUE(f.diagnostics->manual().schedule.button().isEnabled());
     },
     [](ConfirmationFixture& f) { f.diagnostics->manual().schedule.button().click(); },
     [](ConfirmationFixture& f) { return f.traced("continuation.send"); }},
    {"cancelling a scheduled message on the overview", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) {
         f.publishChatWithScheduledMessage();
         f.overview = std::make_unique<OverviewView>(
             f.runtime, f.clock, [](DashboardRoute) {}, [](SetupSection) {});
         f.overview->show();
         // Delivers posted events so that the overview has built its cards before they are
         // counted; open then takes the first one without checking.
         QCoreApplication::sendPostedEvents();
         ASSERT_EQ(f.overview->contentView().pendingCards().size(), 1u);
     },
     [](ConfirmationFixture& f) { f.overview->contentView().pendingCards()[0]->cancelRetry.click(); },
     [](ConfirmationFixture& f) {
         return f.traced("continuation.cancel(6F9619FF-8B86-4011-B42D-00CF4FC964FF)");
     }},
    {"a check or a message handed to an agent", ConfirmationKind::irreversible,
     [](ConfirmationFixture& f) { f.owner = std::make_unique<QWidget>(); },
     [](ConfirmationFixture& f) {
         // The callback stores the answer itself, so a cancel reported as false leaves applied as
         // it was.
         f.question = openConfirmation(
             *f.owner,
             {.title = "Send this reviewed message?", .message = "Continue.", .action = "Approve message"},
             [&f](bool approved) { f.applied = approved; });
     },
     [](ConfirmationFixture& f) { return f.applied; }},
    {"installing Claude Code's hook", ConfirmationKind::reversible,
     [](ConfirmationFixture& f) {
         f.openClaudeSetup();
         // The settings file may not exist yet, in which case this is empty and any text written
         // by the install counts as a change.
         f.before = fileText(f.claudeSettings());
     },
     [](ConfirmationFixture& f) { f.hookButton(0).click(); },
     [](ConfirmationFixture& f) { return fileText(f.claudeSettings()) != f.before; }},
    cursorHooksCase("installing Corvane's Cursor hooks", true),
};

// Adds parameters to the plain fixture, which the unparameterised test at the end uses as well.
// The parameter is a row's index and the keys to type.
class ConfirmationKeysTest : public ConfirmationFixture,
                             public ::testing::WithParamInterface<std::tuple<std::size_t, Keys>> {};

TEST_P(ConfirmationKeysTest, ReturnActsOnlyWhereTheActionCanBeUndone) {
    const auto [index, keys] = GetParam();
    const Case& row = cases[index];
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(row.prepare(*this));
    // Shows that the scene does not already look finished, so a true result afterwards comes from
    // the keys.
    ASSERT_FALSE(row.acted(*this));
    ASSERT_NO_FATAL_FAILURE(answer(keys, [&] { row.open(*this); }));
    // For an irreversible row this gives Return false, Escape false and Tab then Return true; for
    // a reversible one, Return true and Escape false.
    const bool expected =
        keys == Keys::tabThenReturn || (keys == Keys::returnKey && row.kind == ConfirmationKind::reversible);
    EXPECT_EQ(row.acted(*this), expected);
}

// Seven irreversible rows with three key sequences and two reversible rows with two make 7 × 3 + 2
// × 2 = 25 tests.
std::vector<std::tuple<std::size_t, Keys>> keyCases() {
    std::vector<std::tuple<std::size_t, Keys>> all;
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        all.emplace_back(index, Keys::returnKey);
        all.emplace_back(index, Keys::escape);
        // From Cancel, Tab reaches the action; a reversible sheet starts on its action already.
        if (cases[index].kind == ConfirmationKind::irreversible)
            all.emplace_back(index, Keys::tabThenReturn);
    }
    return all;
}

// Row 0 with Return becomes "Case0Return". GoogleTest does not accept spaces or apostrophes in
// test names, so the readable row name goes into the failure trace instead.
std::string caseName(const ::testing::TestParamInfo<std::tuple<std::size_t, Keys>>& info) {
    const auto& [index, keys] = info.param;
    const char* key = keys == Keys::returnKey ? "Return" : keys == Keys::escape ? "Escape" : "TabThenReturn";
    return "Case" + std::to_string(index) + key;
}

INSTANTIATE_TEST_SUITE_P(EveryConfirmation, ConfirmationKeysTest, ::testing::ValuesIn(keyCases()), caseName);

// Every sheet puts Cancel first and the action last, at the right.
TEST_F(ConfirmationFixture, EveryConfirmationPutsCancelBeforeTheAction) {
    owner = std::make_unique<QWidget>();
    question = openConfirmation(*owner, {.title = "Clear?", .message = "", .action = "Clear"}, [](bool) {});
    cursorSheet = std::make_unique<CursorHookPreviewSheet>(
        true, folder / "hooks.json", [] {}, [] {}, owner.get());
    cursorSheet->show();
    const std::pair<QPushButton*, QPushButton*> feet[] = {
        {&question->cancelButton(), &question->actionButton()},
        {&cursorSheet->cancelButton(), &cursorSheet->applyButton()},
    };
    for (const auto& [cancel, action] : feet) {
        EXPECT_EQ(cancel->text(), "Cancel");
        // Compared in screen coordinates, because x() alone is relative to each button's own
        // parent.
        EXPECT_LT(cancel->mapToGlobal(QPoint()).x(), action->mapToGlobal(QPoint()).x());
        // Tab follows this chain, so the tabThenReturn cases depend on the action coming directly
        // after Cancel.
        EXPECT_EQ(cancel->nextInFocusChain(), action);
    }
}

} // namespace
} // namespace corvane::ui::confirmationKeysTests
