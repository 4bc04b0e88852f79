/*
 * Shows the routing page's widgets and the connection editor on screen and checks that they and
 * their models follow each other. Tests work in both directions: a published snapshot or a changed
 * model field has to appear in the widgets, and a click or key press has to end as a command at
 * the test worker. That work is queued on io, so a command and its answer are checked after
 * testing::drain(io), while passing states such as "Saving…" are checked before it. One fixture
 * covers the two page groups with their dialogs, the other a single connection editor.
 */
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/ExecutionConnectionEditor.hpp"
#include "app/ui/kit/LayoutSettling.hpp"
#include "app/ui/settings/ConfirmationDialog.hpp"
#include "app/ui/settings/ConnectionChecksGroup.hpp"
#include "app/ui/settings/ConnectionDetailsView.hpp"
#include "app/ui/settings/ExecutionConnectionEditorView.hpp"
#include "app/ui/settings/NumberBox.hpp"
#include "app/ui/settings/SetupSectionGroup.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ConnectionSetting.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <QTest>
#include <QVBoxLayout>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::accountRoutingSettingsViewTests {
namespace {

using samples::uuid;

// The two groups of the account routing settings, one under the other, as the Advanced page
// places them.
struct RoutingWidgets final : QWidget {
    // Both groups get the same signal, so one change of the focused section reaches both, and one
    // can close as the other opens.
    RoutingWidgets(const std::shared_ptr<AccountRoutingSettings>& settings, const asio::any_io_executor& main,
                   ChangeSignal& focusChanged)
        : connections(settings, SetupSection::connections, "Connection details",
                      std::make_unique<ui::ConnectionDetailsView>(settings, main), focusChanged)
        , checks(settings, focusChanged) {
        layout.addWidget(&connections);
        layout.addWidget(&checks);
        layout.addStretch(1);
    }
    ui::ConnectionDetailsView& details() {
        // The cast relies on the constructor above, which gives this group a ConnectionDetailsView
        // as its content; another content type there would make this undefined behaviour.
        return static_cast<ui::ConnectionDetailsView&>(connections.group().content());
    }

    // The layout and both groups are members and also Qt children of this widget. Members are
    // destroyed before the QWidget base, and a destroyed QObject leaves its parent, so the base
    // finds none of them left to delete a second time.
    QVBoxLayout layout{this};
    ui::SetupSectionGroup connections;
    ui::ConnectionChecksGroup checks;
};

// The order of the members matters: the application is created before any widget, as Qt requires,
// and `view` stands last, so the widgets are destroyed before the settings, the focus signal and
// the application they use.
struct RoutingViewTest : testing::SettingsModelTest {
    testing::OffscreenApplication application;
    // A Published value and not a plain optional, because the widgets need its change signal to
    // follow a section that is set from outside them.
    Published<std::optional<SetupSection>> focused{std::nullopt};
    std::shared_ptr<AccountRoutingSettings> settings = AccountRoutingSettings::create(
        io.get_executor(), coordinator,
        {[this] { return focused.get(); },
         [this](std::optional<SetupSection> section) { focused.set(section); }});
    std::unique_ptr<RoutingWidgets> view;

    void showView() {
        // Built on request, so that a test can publish its snapshot first, or leave it out to see
        // the page without one.
        view = std::make_unique<RoutingWidgets>(settings, io.get_executor(), focused.changed());
        view->resize(620, 900);
        view->show();
    }

    // Two Codex accounts: "Work", seen through three contexts on one data root whose labels
    // differ, and "Home"; and one Cursor account, which the page does not list.
    static RoutingSnapshot twoAccounts() {
        RoutingSnapshot routing;
        for (unsigned id : {1u, 2u, 3u}) {
            AccountContext context = samples::account(id, "acct-work");
            context.name = id == 3 ? "Work" : "Old work";
            // The times are 1001, 1002 and 1003, so uuid(3), at index 2 of the accounts, is the
            // current record and the two before it are its history.
            context.identityVerifiedAt = Date{1000.0 + id};
            context.surfaces = {AgentExecutionSurface::desktop};
            context.transportFingerprint = "sha256:4f2a";
            routing.accounts.push_back(context);
        }
        AccountContext home = samples::account(4, "acct-home");
        home.name = "Home";
        home.organizationID = "org-family";
        routing.accounts.push_back(home);
        AccountContext cursor = samples::account(5, "acct-cursor");
        cursor.product = AgentProduct::cursor;
        cursor.name = "Cursor";
        routing.accounts.push_back(cursor);
        return routing;
    }
};

TEST_F(RoutingViewTest, ListsEachCodexAccountWithItsDesktopEditorsAndEarlierRecords) {
    worker.state.routing = twoAccounts();
    worker.state.routing->issue = "Account storage is read-only";
    publish();
    showView();
    // Opens the group through the model. The isVisible() checks below need it: Qt calls a widget
    // visible only when its ancestors are shown too, so labels in a collapsed group would fail
    // whatever their own state.
    focused.set(SetupSection::connections);
    EXPECT_TRUE(view->connections.group().isExpanded());
    EXPECT_FALSE(view->checks.group().isExpanded());
    EXPECT_TRUE(view->details().issue().isVisible());
    EXPECT_EQ(view->details().issue().text(), "Account storage is read-only");

    const auto groups = view->details().groups();
    ASSERT_EQ(groups.size(), 2u);
    // Labels that differ name the account by its product and scope.
    EXPECT_EQ(groups[0]->header().accessibleName(), "Codex · Personal");
    // A single record cannot disagree with itself, so this account keeps its label even though it
    // has an organization. The three work records, which are given none, fall back to the product
    // and "Personal".
    EXPECT_EQ(groups[1]->header().accessibleName(), "Home");
    // The doubled ampersand is how Qt button text writes a literal one; a single "&" would mark
    // the next character as the shortcut key instead.
    EXPECT_EQ(view->checks.group().header().text(), "Connection checks && guided setup");
    for (auto* group : groups) {
        // The account groups start collapsed. They are expanded before their contents are checked,
        // for the same reason as the group around them.
        EXPECT_FALSE(group->isExpanded());
        group->setExpanded(true);
    }
    const auto& work = static_cast<const ui::AccountConnectionsView&>(groups[0]->content());
    EXPECT_TRUE(work.namesDisagree.isVisible());
    EXPECT_FALSE(
        static_cast<const ui::AccountConnectionsView&>(groups[1]->content()).namesDisagree.isVisible());

    // The row is found by the account id in its editor, not by its position. children() can also
    // hold layouts and plain labels, and the dynamic_cast gives null for those.
    ui::ConnectionRowView* current = nullptr;
    for (auto* group : groups)
        for (QObject* child : group->content().children())
            if (auto* row = dynamic_cast<ui::ConnectionRowView*>(child);
                row && row->editor.editor().account().get().id == uuid(3))
                current = row;
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->history.isVisible());
    EXPECT_EQ(current->history.text(),
              "2 earlier connection records retained for history and existing permissions.");
    EXPECT_EQ(current->editor.heading().text().toStdString(),
              ExecutionConnectionEditor::heading(AgentExecutionSurface::desktop, AgentProduct::codex));
    EXPECT_EQ(current->editor.label().text(), "Work");
    testing::saveScreenshot(*view, "routing-settings-connections");

    // A new snapshot keeps the groups' state and the editor, with the stored values.
    worker.state.routing->accounts[2].priority = 7;
    publish();
    EXPECT_TRUE(view->details().groups()[0]->isExpanded());
    EXPECT_EQ(current->editor.priority().field().value(), 7);
}

TEST_F(RoutingViewTest, TheGroupsOpenWithTheFocusedSectionAndSetIt) {
    showView();
    focused.set(SetupSection::qualification);
    EXPECT_TRUE(view->checks.group().isExpanded());
    EXPECT_FALSE(view->connections.group().isExpanded());

    // A header click toggles. The first one moves the focus from the checks to the connections,
    // which closes the checks as well; the second, on the group that is now open, clears the
    // focus.
    view->connections.group().header().click();
    EXPECT_EQ(focused.get(), SetupSection::connections);
    EXPECT_FALSE(view->checks.group().isExpanded());
    view->connections.group().header().click();
    EXPECT_EQ(focused.get(), std::nullopt);

    focused.set(SetupSection::scheduling);
    EXPECT_FALSE(view->checks.group().isExpanded());
    EXPECT_FALSE(view->connections.group().isExpanded());
    // With no snapshot the checks still show their note and the registration group.
    EXPECT_TRUE(view->checks.checks().stoppedChecks().empty());
    // Both disabled buttons of the registration say why beside them, not only on a hover.
    ui::CodexSignInSection& signIn = view->checks.checks().signIn();
    EXPECT_FALSE(signIn.reviewCheck.button().isEnabled());
    // isHidden() asks for the label's own state. isVisible() would be no use here, since the group
    // around it was just collapsed and it would be false for every label inside.
    EXPECT_FALSE(signIn.reviewCheck.reason().isHidden());
    EXPECT_EQ(signIn.reviewCheck.reason().text(), "Choose an idle chat above for the check first.");
    EXPECT_FALSE(signIn.registerButton.button().isEnabled());
    EXPECT_FALSE(signIn.registerButton.reason().isHidden());
    EXPECT_EQ(signIn.registerButton.reason().text(), "Fill in both fields above first.");
    signIn.root.setText("/home/me/.codex");
    // QLineEdit emits textEdited for typing but not for setText(), so the test emits it to pass
    // the path to the model as a user's input would. Without it the button would stay disabled.
    Q_EMIT signIn.root.textEdited(signIn.root.text());
    signIn.app.setText("/usr/bin/codex");
    Q_EMIT signIn.app.textEdited(signIn.app.text());
    EXPECT_TRUE(signIn.registerButton.button().isEnabled());
    EXPECT_TRUE(signIn.registerButton.reason().isHidden());
    // Coming on screen fills the lookahead from routing.
    EXPECT_EQ(settings->resetText().get(), "3600.0");
}

TEST_F(RoutingViewTest, TheThreeConfirmationsCarryTheirTitlesAndSendOnlyOnTheirAction) {
    const std::string chat = uuid(8).text();
    worker.state.chats =
        std::vector<CodexThreadState>{{.id = ConversationRef::fromKey(chat), .name = "Nightly build"}};
    worker.state.nativeQualificationHolds = std::vector<NativeQualificationHold>{
        {ConversationRef::fromStoredText("agent:codex:cli:x"), uuid(1), uuid(2), "The check stopped early"}};
    // Uncertain, submitted and without a finish time: this is what lists a turn as stopped. It is
    // given no name, which is why its row reads "Earlier turn".
    ContinuationAction turn = samples::action(chat);
    turn.id = uuid(9);
    turn.state = ContinuationState::uncertain;
    turn.submittedAt = Date{60};
    worker.state.actions = {turn};
    publish();
    showView();
    focused.set(SetupSection::qualification);
    view->checks.checks().signInGroup().setExpanded(true);
    ASSERT_EQ(view->checks.checks().stoppedChecks().size(), 1u);
    ASSERT_EQ(view->checks.checks().stoppedTurns().size(), 1u);
    EXPECT_EQ(view->checks.checks().stoppedTurns()[0]->text.text(), "Earlier turn · reservation retained");
    testing::saveScreenshot(*view, "routing-settings-checks");

    settings->qualificationThread().set(chat);
    // click() does nothing on a disabled button, so the dialog found next also shows that choosing
    // the chat has enabled this one.
    view->checks.checks().signIn().reviewCheck.button().click();
    ASSERT_NE(view->checks.boundedCheck(), nullptr);
    EXPECT_EQ(view->checks.boundedCheck()->title().text(), "Send one bounded Codex echo?");
    EXPECT_EQ(
        view->checks.boundedCheck()->message().text(),
        "Exact chat: Nightly build. One echo-only turn, no tools or project changes. Fresh usage and native "
        "safety checks still apply.");
    testing::saveScreenshot(*view->checks.boundedCheck(), "routing-settings-bounded-check");
    // The dialog is gone right after the click, before the drain, so closing does not wait for the
    // worker's answer.
    view->checks.boundedCheck()->actionButton().click();
    EXPECT_EQ(view->checks.boundedCheck(), nullptr);
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Routing{
                                          routingCommand::QualifyCodexContext{ChatDesignation(chat)}}));

    view->checks.checks().stoppedChecks()[0]->review.click();
    ASSERT_NE(view->checks.stoppedCheck(), nullptr);
    EXPECT_EQ(view->checks.stoppedCheck()->title().text(), "Has this check and all its tools stopped?");
    testing::saveScreenshot(*view->checks.stoppedCheck(), "routing-settings-stopped-check");
    // Cancelling has to clear the hold in the model too; left set, it would still be the check
    // that resolveStoppedCheck() acts on.
    view->checks.stoppedCheck()->cancelButton().click();
    EXPECT_EQ(view->checks.stoppedCheck(), nullptr);
    EXPECT_EQ(settings->resolving().get(), std::nullopt);

    view->checks.checks().stoppedTurns()[0]->review.click();
    ASSERT_NE(view->checks.stoppedTurn(), nullptr);
    EXPECT_EQ(view->checks.stoppedTurn()->title().text(), "Have the recorded turns and their tools stopped?");
    testing::saveScreenshot(*view->checks.stoppedTurn(), "routing-settings-stopped-turn");
    view->checks.stoppedTurn()->actionButton().click();
    testing::drain(io);
    // uuid(9) is the id given to the turn above, while its chat is uuid(8), so a command built
    // from the chat would not match.
    EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::ResolveContinuation{uuid(9), true}));
    EXPECT_EQ(view->checks.result().text(), "Reservation released; delivery history retained");
    EXPECT_EQ(worker.sent.size(), 3u); // the poll, the check and the release: nothing for the cancel
}

// Collects the texts in label order, so that one comparison covers the content, the order and the
// number of the lines.
std::vector<std::string> lineTexts(const std::vector<const QLabel*>& labels) {
    std::vector<std::string> texts;
    for (const QLabel* label : labels)
        texts.push_back(label->text().toStdString());
    return texts;
}

TEST_F(RoutingViewTest, TheSharingReviewShowsTheProjectAsItChangesAndSendsOnlyWhenApplied) {
    AccountContext known = samples::account(1);
    known.name = "Work laptop";
    worker.state.routing = RoutingSnapshot{};
    worker.state.routing->accounts = {known};
    publish();
    showView();
    ProjectRoutingPolicy project = settings->project().get();
    project.name = "Billing";
    project.workspace = "/src/billing";
    // `project` is a local copy, so an edit reaches the page only when it is set again. Setting it
    // does not open the sheet; that takes reviewingSharing().
    settings->project().set(project);
    EXPECT_EQ(view->checks.sharingReview(), nullptr);

    settings->reviewingSharing().set(true);
    ui::SharingReviewSheet* sheet = view->checks.sharingReview();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title().text(), "Review workspace sharing");
    EXPECT_EQ(sheet->name().text(), "Billing");
    EXPECT_EQ(sheet->workspace().text(), "/src/billing");
    EXPECT_TRUE(sheet->workspace().textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(sheet->boundary().text(), "No explicit connection list: the organization boundary applies.");
    EXPECT_TRUE(sheet->connections().empty());
    EXPECT_EQ(sheet->recovery().text(), "Automatic workspace recovery remains off.");
    EXPECT_GE(sheet->width(), ui::SharingReviewSheet::minimumWidth);
    testing::saveScreenshot(*sheet, "routing-settings-sharing-boundary");

    // An edit while the sheet is up shows at once; an id that no account has is named as unknown.
    project.authorizedAccountIDs = {uuid(2), uuid(1)};
    project.autoManageChats = true;
    settings->project().set(project);
    // The same pointer means that the open sheet was updated and not replaced, so an edit does not
    // close it under the user.
    EXPECT_EQ(view->checks.sharingReview(), sheet);
    EXPECT_EQ(sheet->boundary().text(), "Allow exactly these connections:");
    EXPECT_EQ(lineTexts(sheet->connections()),
              (std::vector<std::string>{"Unknown connection · 00000000-0000-4000-8000-000000000002",
                                        "Work laptop · 00000000-0000-4000-8000-000000000001"}));
    EXPECT_EQ(sheet->recovery().text(),
              "Existing requests may be managed under these reviewed criteria and connections.");
    EXPECT_GE(sheet->height(), sheet->heightForWidth(sheet->width())); // every line shows
    testing::saveScreenshot(*sheet, "routing-settings-sharing-connections");

    // Cancel and Escape close it and send nothing.
    const std::size_t sent = worker.sent.size();
    // `sheet` is not used after this click, because the view drops the sheet on closing. The ones
    // opened later are asked for again through view->checks.
    sheet->cancelButton().click();
    EXPECT_FALSE(settings->reviewingSharing().get());
    EXPECT_EQ(view->checks.sharingReview(), nullptr);
    settings->reviewingSharing().set(true);
    QTest::keyClick(view->checks.sharingReview(), Qt::Key_Escape);
    EXPECT_FALSE(settings->reviewingSharing().get());
    EXPECT_EQ(view->checks.sharingReview(), nullptr);
    // Drained before counting, so that a command queued by either way of closing would have
    // reached the worker and changed the count.
    testing::drain(io);
    EXPECT_EQ(worker.sent.size(), sent);

    // Applying sends the project with its base and closes before the answer, which the result
    // line shows.
    settings->reviewingSharing().set(true);
    view->checks.sharingReview()->applyButton().click();
    EXPECT_FALSE(settings->reviewingSharing().get());
    EXPECT_EQ(view->checks.sharingReview(), nullptr);
    testing::drain(io);
    // The base is still nullopt: the edits above went to project() alone, and no policy was saved
    // before this one.
    EXPECT_EQ(worker.commands.back(),
              WorkerCommand(workerCommand::Routing{routingCommand::ProjectPolicy{project, std::nullopt}}));
    EXPECT_EQ(view->checks.result().text(), "Saved");
}

// Covers one editor on its own. As in the fixture above, the application comes first, and the
// views are local to the tests, so they are gone before it is destroyed.
struct EditorViewTest : testing::SettingsModelTest {
    testing::OffscreenApplication application;

    std::unique_ptr<ui::ExecutionConnectionEditorView> editorFor(AgentProduct product,
                                                                 const std::string& name) {
        // The product's enum value plus one numbers the sample account, so every product gets its
        // own and the value 0 gives account 1.
        AccountContext account = samples::account(static_cast<unsigned>(product) + 1);
        account.product = product;
        account.name = name;
        auto view = std::make_unique<ui::ExecutionConnectionEditorView>(ExecutionConnectionEditor::create(
            io.get_executor(), account, AgentExecutionSurface::desktop, coordinator));
        view->resize(520, 640);
        view->show();
        return view;
    }
};

TEST_F(EditorViewTest, EachProductShowsItsOwnRows) {
    worker.state.chats =
        std::vector<CodexThreadState>{{.id = ConversationRef::fromKey("a"), .workspace = "/src/web"},
                                      {.id = ConversationRef::fromKey("b"), .workspace = "/src/api"}};
    publish();
    struct Case {
        AgentProduct product;
        std::string name;
        bool usageNavigation, commandLine;
    };
    // The navigation row belongs to Cursor and the command line row to Codex. The third product
    // has neither, which shows that the two rows are not simply each other's opposite.
    for (const Case& each : std::vector<Case>{{AgentProduct::codex, "codex", false, true},
                                              {AgentProduct::cursor, "cursor", true, false},
                                              {AgentProduct::chatGPTWork, "chatgpt", false, false}}) {
        auto view = editorFor(each.product, "Work " + each.name);
        EXPECT_EQ(view->usageNavigationRow().isVisible(), each.usageNavigation) << each.name;
        EXPECT_EQ(view->commandLineRow().isVisible(), each.commandLine) << each.name;
        EXPECT_EQ(view->detail(1).text(), "Personal account");
        EXPECT_EQ(view->detail(6).text(), "No CLI qualification fingerprint");
        // Each identity detail is named, just above it.
        const std::vector<std::string> titles{"Account ID",     "Organization",  "Data folder",
                                              "Executable",     "Connection ID", "Desktop fingerprint",
                                              "CLI fingerprint"};
        // The index ties the name, the title label and the value together: row 1 is the
        // organization and row 6 the CLI fingerprint, as in the two checks above.
        for (std::size_t row = 0; row < titles.size(); ++row) {
            const QLabel& title = view->detailTitle(row);
            const QLabel& value = view->detail(row);
            EXPECT_TRUE(title.isVisible());
            EXPECT_EQ(title.text().toStdString(), titles[row]);
            // The title is a separate label, so the value repeats it as its accessible name; a
            // screen reader would otherwise read out a bare path or id.
            EXPECT_EQ(value.accessibleName().toStdString(), titles[row]);
            // mapTo() puts both labels into the editor's coordinates, since their own positions
            // are relative to their parents. The left edges have to match, and the title has to
            // end where the value begins or higher: a title at y 40 that is 16 high needs a value
            // at y 56 or more.
            EXPECT_EQ(title.mapTo(view.get(), QPoint()).x(), value.mapTo(view.get(), QPoint()).x());
            EXPECT_LE(title.mapTo(view.get(), QPoint(0, title.height())).y(),
                      value.mapTo(view.get(), QPoint()).y())
                << "above its value";
        }
        view->nativeChecks().setExpanded(true);
        testing::saveScreenshot(*view, "connection-editor-" + each.name);
    }
}

// On a narrow page the named details wrap within the editor's width: they neither widen the
// editor nor cut a value, and the table ends where its last line does. (A connection's id is one
// word of 36 characters: the page is as wide as that needs.)
TEST_F(EditorViewTest, TheNamedDetailsWrapWithinANarrowEditor) {
    AccountContext account = samples::account(1);
    account.dataRoot = "/home/someone/with/a/rather/deep/folder/of/its/own/.codex";
    account.executable = "/home/someone/.local/share/npm-global/lib/node_modules/@openai/codex/bin/codex.js";
    QWidget page;
    QVBoxLayout column(&page);
    // Adding the editor to the layout makes it a child of `page`, while the unique_ptr still owns
    // it. It is declared after `page`, so it is destroyed first and takes itself out of the page;
    // in the other order both would delete it.
    auto editor = std::make_unique<ui::ExecutionConnectionEditorView>(ExecutionConnectionEditor::create(
        io.get_executor(), account, AgentExecutionSurface::desktop, coordinator));
    column.addWidget(editor.get());
    // The stretch takes up the spare height of the 1200 pixel page, so that the editor is not
    // drawn out to fill it.
    column.addStretch(1);
    page.setFixedWidth(320);
    page.resize(320, 1200);
    page.show();
    // The height of a wrapped label follows from its final width, so positions and sizes are read
    // only after this.
    ui::settleLayouts(page);
    EXPECT_LE(editor->mapTo(&page, QPoint(editor->width(), 0)).x(), page.width());
    for (std::size_t row = 0; row < 7; ++row) {
        const QLabel& value = editor->detail(row);
        SCOPED_TRACE(value.text().toStdString());
        // heightForWidth() is the height the wrapped text needs at the width the label really got;
        // a smaller label would cut off lines.
        EXPECT_GE(value.height(), value.heightForWidth(value.width()));
        EXPECT_LE(value.mapTo(&page, QPoint(value.width(), 0)).x(), page.width());
    }
    const QLabel& last = editor->detail(6);
    const QWidget& table = *last.parentWidget();
    // QRect::bottom() is top + height − 1, hence the added 1: a label at 100 that is 20 high has
    // its bottom at 119 and ends at 120. In a table 130 high that leaves 10 pixels, which must not
    // be more than one line of text.
    EXPECT_LE(table.height() - (last.geometry().bottom() + 1), last.fontMetrics().lineSpacing())
        << "no room is left below the last detail";
    testing::saveScreenshot(page, "connection-editor-narrow");
}

// A number typed into a box is sent once, as typed: at Return, on leaving the box or with a step
// after it, never at a keystroke; a text the box does not take sends nothing and the box says why.
TEST_F(EditorViewTest, ATypedNumberIsSentOnceAsTypedOrTheBoxSaysWhyNot) {
    using Commit = std::function<void(ui::ExecutionConnectionEditorView&)>;
    // Takes the view as its argument because every row of the table below gets a new editor.
    const Commit pressReturn = [](auto& view) { QTest::keyClick(&view.priority().field(), Qt::Key_Return); };
    // Typing 250 and pressing Up has to give one command with 250 + 1 = 251, not one for 250
    // followed by another for the step. Rows without a number in `sent` expect no command and the
    // given refusal text.
    const struct {
        const char* name;
        const char* typed;
        Commit commit;
        std::optional<std::int64_t> sent; // none: refused with `refusal`
        const char* refusal;
    } cases[] = {
        {"Return", "250", pressReturn, 250, nullptr},
        {"leaving the box", "250", [](auto& view) { view.label().setFocus(); }, 250, nullptr},
        {"a step after typing", "250",
         [](auto& view) { QTest::keyClick(&view.priority().field(), Qt::Key_Up); }, 251, nullptr},
        {"beyond the range", "1500", pressReturn, std::nullopt,
         "Use a whole number from 0 to 1000; 1500 was not saved."},
        {"nothing", "", pressReturn, std::nullopt, "Use a whole number from 0 to 1000; nothing was saved."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // Each round starts with a fresh sample account, so the box shows 100 again whatever was
        // sent before. The worker is shared between the rounds, which is why commands are counted
        // from `before`.
        auto view = editorFor(AgentProduct::codex, "Work");
        // Qt gives keyboard focus only within the active window. Without this the box would not
        // have the focus, and moving it to the label would not count as leaving the box.
        QApplication::setActiveWindow(view.get());
        QSpinBox& priority = view->priority().field();
        priority.setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(priority.hasFocus());
        const std::size_t before = worker.commands.size();
        // QSpinBox::selectAll() leaves out the prefix, so Backspace removes the number and keeps
        // "Priority: ", which the text comparison below expects.
        priority.selectAll();
        QTest::keyClick(&priority, Qt::Key_Backspace);
        QTest::keyClicks(&priority, each.typed);
        // A snapshot that comes in meanwhile leaves the typing alone.
        AccountContext changed = view->editor().account().get();
        // Flipping a field makes this a real change for the editor to take in while the box is
        // half edited; writing the stored priority back at this point would lose the typing.
        changed.enabled = !changed.enabled;
        view->editor().setAccount(changed);
        testing::drain(io);
        EXPECT_EQ(worker.commands.size(), before) << "a keystroke sent the priority";
        EXPECT_EQ(priority.text().toStdString(), "Priority: " + std::string(each.typed));

        each.commit(*view);
        testing::drain(io);
        const ui::NumberBox& box = view->priority();
        if (each.sent) {
            // Stops the test here if the count is wrong, because back() would then be another
            // command, or undefined behaviour on an empty list.
            ASSERT_EQ(worker.commands.size(), before + 1);
            EXPECT_EQ(worker.commands.back(), WorkerCommand(workerCommand::Routing{routingCommand::Connection{
                                                  changed.id, connectionSetting::Priority{*each.sent}}}));
            EXPECT_EQ(view->result().text(), "Saved");
            EXPECT_FALSE(box.refusal().isVisible());
        } else {
            // 1500 is above the limit of 1000 and an empty text is no number. Neither is turned
            // into the nearest allowed value: nothing is sent, the box goes back to 100 and the
            // reason is shown beside it.
            EXPECT_EQ(worker.commands.size(), before);
            EXPECT_TRUE(box.refusal().isVisible());
            EXPECT_EQ(box.refusal().text().toStdString(), each.refusal);
            EXPECT_EQ(priority.text().toStdString(), "Priority: 100") << "the value in force";
            testing::saveScreenshot(*view, "connection-editor-priority-refused");
        }
    }
}

TEST_F(EditorViewTest, ControlsSendTheirChangeAndShowTheStoredValueMeanwhile) {
    worker.state.chats =
        std::vector<CodexThreadState>{{.id = ConversationRef::fromKey("a"), .workspace = "/src/web"}};
    publish();
    auto view = editorFor(AgentProduct::codex, "Work");
    view->priority().field().stepUp();
    EXPECT_EQ(view->priority().field().value(), 100); // the stored value, until a snapshot brings the new one
    // Disabled until the answer arrives. The box still shows 100, so a second step now would start
    // from the old value and ask for 101 again.
    EXPECT_FALSE(view->priority().isEnabled());
    EXPECT_EQ(view->result().text(), "Saving…");
    // Runs the queued command. The answer brings back the button state and the result line, but no
    // new snapshot, so the account in the editor keeps its stored priority.
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(),
              WorkerCommand(workerCommand::Routing{routingCommand::Connection{
                  view->editor().account().get().id, connectionSetting::Priority{101}}}));
    EXPECT_EQ(view->result().text(), "Saved");
    EXPECT_TRUE(view->priority().isEnabled());

    // The empty-chat review needs a folder; the choices are the chats' folders.
    view->nativeChecks().setExpanded(true);
    EXPECT_FALSE(view->checks().reviewEmptyChat.isEnabled());
    // Entry 0 stands for no folder, and entry 1 is the one chat's folder. The list shows the last
    // part of the path, "web", while the editor gets the full "/src/web".
    ASSERT_EQ(view->checks().workspace.count(), 2);
    EXPECT_EQ(view->checks().workspace.itemText(1), "web");
    view->checks().workspace.setCurrentIndex(1);
    // QComboBox emits activated for a user's choice but not for setCurrentIndex(), so the test
    // emits it; otherwise the editor would have no folder and the button would stay disabled.
    Q_EMIT view->checks().workspace.activated(1);
    EXPECT_EQ(view->editor().workspace().get(), "/src/web");
    EXPECT_TRUE(view->checks().reviewEmptyChat.isEnabled());
    view->checks().reviewEmptyChat.click();
    ASSERT_NE(view->review(), nullptr);
    EXPECT_EQ(view->review()->title().text(), "Run this native connection check?");
    testing::saveScreenshot(*view->review(), "connection-editor-review");
    // As on the routing page, the dialog closes at once. "Checking…" is shown while the command
    // waits on io, and the drain brings the final text.
    view->review()->actionButton().click();
    EXPECT_EQ(view->review(), nullptr);
    EXPECT_EQ(view->result().text(), "Checking…");
    testing::drain(io);
    EXPECT_EQ(view->result().text(), "Native request recorded; review the actual receipt");
}

} // namespace
} // namespace corvane::accountRoutingSettingsViewTests
