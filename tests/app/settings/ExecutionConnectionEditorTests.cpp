/*
 * Checks the editor of one execution connection: it turns each change into a routing command for
 * that connection, sends it through the coordinator to a test worker and reports the outcome as
 * text. Saving and checking set busy and a progress text at once, while the answer arrives only
 * when the io loop is drained. Native checks take two steps, a review that holds the exact command
 * and a run that sends it. The last two tests call static functions that need no editor or worker.
 */
#include "app/settings/ExecutionConnectionEditor.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>

namespace corvane::executionConnectionEditorTests {
namespace {

using samples::uuid;
using Strings = std::vector<std::string>;
using Surfaces = std::vector<AgentExecutionSurface>;
constexpr auto desktop = AgentExecutionSurface::desktop;
constexpr auto cli = AgentExecutionSurface::cli;

// Gives each test an editor opened on the desktop surface of one sample account.
struct EditorTest : testing::SettingsModelTest {
    // Only the desktop surface is stored, so the command line starts switched off and its checks
    // cannot be reviewed yet.
    AccountContext context = [] {
        AccountContext account = samples::account(1);
        account.surfaces = {desktop};
        return account;
    }();
    // Declared after context, which it is created from: members are initialised in the order they
    // are declared.
    std::shared_ptr<ExecutionConnectionEditor> editor =
        ExecutionConnectionEditor::create(io.get_executor(), context, desktop, coordinator);

    // Wraps one setting in the full command expected at the worker, addressed to this account's
    // ID.
    WorkerCommand connection(ConnectionSetting change) const {
        return workerCommand::Routing{routingCommand::Connection{context.id, std::move(change)}};
    }
};

TEST_F(EditorTest, SavesOneFieldAtATimeAndReportsTheOutcome) {
    // Keeps the first command unanswered, so the state during a save can be read and a second
    // change tried against it.
    testing::Gate& gate = worker.hold(0);
    editor->save(connectionSetting::Enabled{false});
    // Read before any draining: busy is set inside save() itself, which is what lets the next
    // change be turned away.
    EXPECT_TRUE(editor->busy().get());
    EXPECT_EQ(editor->result().get(), "Saving…");

    // A second change while the first saves is dropped; the label keeps its edit.
    editor->name().set("Edited");
    editor->submitName();
    testing::drain(io);
    EXPECT_EQ(editor->result().get(), ExecutionConnectionEditor::anotherSettingSaving);
    EXPECT_EQ(editor->name().get(), "Edited");
    // Still one command after the drain, so the label was neither sent nor queued for later.
    EXPECT_EQ(worker.commands, (std::vector<WorkerCommand>{connection(connectionSetting::Enabled{false})}));

    gate.open();
    testing::drain(io);
    EXPECT_EQ(editor->result().get(), "Saved");
    EXPECT_FALSE(editor->busy().get());

    // Index 1 is the second command to reach the worker. Enabled was 0 and the dropped label never
    // arrived, so this failure falls on Priority.
    worker.failures[1] = "The execution connection is no longer registered";
    editor->save(connectionSetting::Priority{1000});
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), connection(connectionSetting::Priority{1000}));
    // A failed save puts its own sentence before the worker's reason, unlike a failed check, which
    // shows the reason alone.
    EXPECT_EQ(
        editor->result().get(),
        "Couldn’t save. The saved connection is unchanged. The execution connection is no longer registered");
    // A failure also ends busy; otherwise every later change would be dropped.
    EXPECT_FALSE(editor->busy().get());
}

TEST_F(EditorTest, TheCommandLineSwitchSendsTheWholeSurfaceList) {
    // The surfaces stored before, the position of the switch, and the whole list to send.
    struct Case {
        Surfaces stored;
        bool on;
        Surfaces sent;
    };
    // The result has desktop before the command line whatever the stored order: {cli, desktop}
    // switched on becomes {desktop, cli}. Switching off the only surface, {cli}, gives an empty
    // list.
    for (const Case& each : std::vector<Case>{{{desktop}, true, {desktop, cli}},
                                              {{cli, desktop}, false, {desktop}},
                                              {{cli, desktop}, true, {desktop, cli}},
                                              {{cli}, false, {}}})
        EXPECT_EQ(ExecutionConnectionEditor::surfacesWithCommandLine(each.stored, each.on), each.sent);

    // Starting from {desktop}, the command carries both surfaces, not just the one added.
    editor->setCommandLine(true);
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), connection(connectionSetting::Surfaces{{desktop, cli}}));
}

TEST_F(EditorTest, TheLabelIsSavedOnReturnOrWhenLeftChanged) {
    EXPECT_EQ(editor->name().get(), "Work");
    // Return in the unchanged field still sends it; leaving the unchanged field sends nothing.
    editor->setEditingName(true);
    editor->submitName();
    testing::drain(io);
    // The label still equals the stored "Work", so leaving adds no second command to the one
    // Return sent.
    editor->setEditingName(false);
    testing::drain(io);
    EXPECT_EQ(worker.commands, (std::vector<WorkerCommand>{connection(connectionSetting::Name{"Work"})}));

    // While the field has focus a new stored name leaves the typing alone; without focus the
    // label follows it.
    editor->setEditingName(true);
    editor->name().set("  Work laptop ");
    AccountContext renamed = context;
    renamed.name = "Elsewhere";
    // The account changes to "Elsewhere" while the field is being edited, and the draft must
    // survive it.
    editor->setAccount(renamed);
    EXPECT_EQ(editor->name().get(), "  Work laptop ");
    editor->setEditingName(false);
    testing::drain(io);
    // Leaving sends the draft because it differs from the stored name, and sends it as typed, with
    // its spaces.
    EXPECT_EQ(worker.commands.back(), connection(connectionSetting::Name{"  Work laptop "}));

    // A stored name without the spaces arrives after the field was left, so the label takes it
    // over.
    renamed.name = "Work laptop";
    editor->setAccount(renamed);
    EXPECT_EQ(editor->name().get(), "Work laptop");
    EXPECT_EQ(editor->account().get().name, "Work laptop");
}

TEST_F(EditorTest, TheNativeChecksAreReviewedThenRunOnce) {
    // Without the command-line surface neither review opens.
    EXPECT_FALSE(editor->canReviewCLICheck());
    // Called although the check above says no: the review refuses by itself and does not rely on a
    // disabled button.
    editor->reviewCLICheck();
    EXPECT_EQ(editor->nativeReview().get(), std::nullopt);

    // A copy with the same ID, so commands built from context.id still match.
    AccountContext withCLI = context;
    withCLI.surfaces = {desktop, cli};
    editor->setAccount(withCLI);
    EXPECT_FALSE(editor->canReviewEmptyChat()); // no folder chosen yet
    editor->reviewCLICheck();
    // With no folder chosen the command carries an empty workspace, which the message words as a
    // new isolated repository.
    EXPECT_EQ(editor->nativeReview().get(), RoutingCommand(routingCommand::QualifyCLI{context.id, ""}));
    EXPECT_EQ(editor->reviewMessage(),
              "Work\nConnection 00000000-0000-4000-8000-000000000001\nWorkspace: new isolated "
              "qualification repository\nNo other connection inherits this check or "
              "workspace access.");
    // A folder chosen while the dialog is open changes its message, not its command.
    editor->workspace().set("/src/app");
    EXPECT_NE(editor->reviewMessage().find("\nWorkspace: /src/app\n"), std::string::npos);
    EXPECT_EQ(editor->nativeReview().get(), RoutingCommand(routingCommand::QualifyCLI{context.id, ""}));

    editor->runReviewedCheck();
    // Running clears the review at once, before the worker answers, so the same review is not
    // there to be run twice.
    EXPECT_EQ(editor->nativeReview().get(), std::nullopt);
    EXPECT_EQ(editor->result().get(), "Checking…");
    EXPECT_TRUE(editor->busy().get());
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(),
              WorkerCommand(workerCommand::Routing{routingCommand::QualifyCLI{context.id, ""}}));
    EXPECT_EQ(editor->result().get(), "Native request recorded; review the actual receipt");
    EXPECT_FALSE(editor->busy().get());

    // Two empty-chat reviews offer the same reservation; a failure shows alone.
    editor->reviewEmptyChat();
    // Copied out, because dismissing the review empties the value it is read from.
    const RoutingCommand first = *editor->nativeReview().get();
    editor->dismissReview();
    editor->reviewEmptyChat();
    // The reservation ID is part of the comparison, so dismissing and reopening must not make a
    // new one.
    EXPECT_EQ(*editor->nativeReview().get(), first);
    EXPECT_EQ(first,
              RoutingCommand(routingCommand::PrepareCLI{context.id, "/src/app", editor->reservationID()}));
    // The command-line check was command 0, so this failure meets the empty-chat one.
    worker.failures[1] = "Work distribution and Cursor auto-resume are not available in v1";
    editor->runReviewedCheck();
    testing::drain(io);
    EXPECT_EQ(editor->result().get(), "Work distribution and Cursor auto-resume are not available in v1");
    // Two runs, two calls: opening and dismissing reviews never reached the worker.
    EXPECT_EQ(worker.calls, 2u);
}

TEST(ExecutionConnectionEditor, RowsFollowTheProductAndTheHeadingTheSurface) {
    struct Case {
        AgentProduct product;
        bool usageNavigation, commandLine;
    };
    // Of these products only Cursor has the usage row, only Codex and Claude Code have the
    // command-line row, and the two ChatGPT products have neither.
    for (const Case& each : std::vector<Case>{{AgentProduct::codex, false, true},
                                              {AgentProduct::claudeCode, false, true},
                                              {AgentProduct::cursor, true, false},
                                              {AgentProduct::chatGPTWork, false, false},
                                              {AgentProduct::chatGPTChat, false, false}}) {
        EXPECT_EQ(ExecutionConnectionEditor::showsUsageNavigation(each.product), each.usageNavigation);
        EXPECT_EQ(ExecutionConnectionEditor::showsCommandLine(each.product), each.commandLine);
    }
    // A system that offers none of the three desktop roads, set by hand so the result does not
    // depend on where the test runs.
    const PlatformReach linux{.terminalScreens = false, .desktopControls = false, .codexDesktopApp = false};
    // Among these cases the reach changes only the Codex desktop heading: a daemon where there is
    // no Codex desktop app. Cursor's desktop and the managed CLI read the same without it.
    const struct Heading {
        AgentExecutionSurface surface;
        AgentProduct product;
        PlatformReach reach;
        std::string_view shown;
    } headings[] = {
        {desktop, AgentProduct::codex, PlatformReach::mac(), "Local desktop"},
        {desktop, AgentProduct::codex, linux, "Local app-server daemon"},
        {desktop, AgentProduct::cursor, linux, "Local desktop"},
        {cli, AgentProduct::codex, linux, "Managed CLI"},
        {cli, AgentProduct::claudeCode, PlatformReach::mac(), "Managed CLI"},
    };
    for (const Heading& each : headings)
        EXPECT_EQ(ExecutionConnectionEditor::heading(each.surface, each.product, each.reach), each.shown)
            << label(each.surface) << " of " << static_cast<int>(each.product);

    AccountContext account = samples::account(0xABC);
    // Parsed in lower case and with letters in it, so that the upper-case form expected below
    // shows a conversion.
    account.id = *Uuid::parse("a1b2c3d4-0000-4000-8000-00000000abcd");
    // Without an organization or fingerprints, the rows at 1, 5 and 6 hold explanatory words
    // instead of being left out, so the positions stay fixed.
    EXPECT_EQ(ExecutionConnectionEditor::details(account),
              (Strings{"acct-7", "Personal account", "/home/me/.codex", "/usr/bin/codex",
                       "A1B2C3D4-0000-4000-8000-00000000ABCD", "No desktop qualification fingerprint",
                       "No CLI qualification fingerprint"}));
    // Once set, the three values replace those words in the same positions.
    account.organizationID = "org-1";
    account.transportFingerprint = "sha256:desk";
    account.cliTransportFingerprint = "sha256:cli";
    const Strings details = ExecutionConnectionEditor::details(account);
    EXPECT_EQ(details[1], "org-1");
    EXPECT_EQ(details[5], "sha256:desk");
    EXPECT_EQ(details[6], "sha256:cli");
}

TEST(ExecutionConnectionEditor, WorkspaceChoicesAreTheLiveChatsFoldersOnceEachInOrder) {
    // Two chats share /src/zeta, one is archived and one has no folder, so six chats leave three
    // choices.
    const std::vector<CodexThreadState> chats{
        {.id = ConversationRef::fromKey("1"), .workspace = "/src/zeta"},
        {.id = ConversationRef::fromKey("2"), .workspace = "/src/alpha"},
        {.id = ConversationRef::fromKey("3"), .workspace = "/src/zeta", .archived = false},
        {.id = ConversationRef::fromKey("4"), .workspace = "/src/archived", .archived = true},
        {.id = ConversationRef::fromKey("5")},
        {.id = ConversationRef::fromKey("6"), .workspace = "/src/Beta"},
    };
    // The order is by character code, not alphabetical regardless of case: "B" sorts before "a",
    // which puts /src/Beta ahead of /src/alpha.
    EXPECT_EQ(ExecutionConnectionEditor::workspaceChoices(chats),
              (Strings{"/src/Beta", "/src/alpha", "/src/zeta"}));
}

} // namespace
} // namespace corvane::executionConnectionEditorTests
