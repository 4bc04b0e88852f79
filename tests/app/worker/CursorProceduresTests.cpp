// The Cursor commands and the Cursor approval check, run against the real continuation and routing
// engines, a real Cursor execution backend whose account and chat readers the test scripts, a
// Cursor runtime stand-in around it and, where the desktop must be held, a work queue whose task
// holds the interactive desktop.
#include "app/worker/CursorProcedures.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/RandomIdSource.hpp"
#include "storage/work/WorkQueueJournal.hpp"
#include "tests/app/cursor/NullCursorRuntime.hpp"
#include "tests/app/worker/ProcedureFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/engine/support/CodexWorkStandIns.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::cursorProceduresTests {
namespace {

using testing::run;

// The Cursor runtime around the harness's backend: it records what reaches it.
class StandInCursorRuntime final : public testing::NullCursorRuntime {
public:
    // Null until setBackend is called, which is the state between begin() and startBackend().
    std::shared_ptr<CursorExecutionBackend> backend() const override { return backend_; }
    bool desktopApprovalsActive() const override { return approvalsActive; }
    asio::awaitable<void>
    inspectDesktopCreation(CursorTargetReference chat,
                           std::optional<CursorDesktopCreation::SetupAction> action) override {
        // The call is noted and then succeeds at once, so a command that gets this far reports no
        // failure of the runtime's making.
        inspections.emplace_back(std::move(chat), action);
        co_return;
    }

    void setBackend(std::shared_ptr<CursorExecutionBackend> backend) { backend_ = std::move(backend); }

    bool approvalsActive = true;
    // Calls in order of arrival, each with the chat and the setup action. The action is nullopt
    // for a plain inspection.
    std::vector<std::pair<CursorTargetReference, std::optional<CursorDesktopCreation::SetupAction>>>
        inspections;

private:
    std::shared_ptr<CursorExecutionBackend> backend_;
};

// The constructor scripts one authorized, selected desktop chat. A test then calls begin() to
// start the engines and attach the runtime, and startBackend() to give that runtime a backend.
// After that, failure() and approvalFailure() run one command to its end and return its refusal
// text, or "" on success. What reached Cursor is read from the runtime's inspections and the
// harness's delivered list.
class CursorProceduresTest : public testing::ProcedureFixture {
public:
    // Declared before desktopChat and delivered because members are initialized in declaration
    // order and both are made from it.
    testing::CursorBackendHarness cursor;
    std::shared_ptr<StandInCursorRuntime> runtime = std::make_shared<StandInCursorRuntime>();
    CodexWorkState desktopChat = cursor.readChat(testing::CursorBackendHarness::conversation, "Desktop chat",
                                                 AgentExecutionSurface::desktop);
    // Drawn anew for each test. Chat creation and the approval check both carry it, and the
    // submitted prompt must repeat it.
    const Uuid reservation = platform::randomUuid();
    // A reference, not a copy, so it shows deliveries made after the fixture was built.
    const std::vector<std::string>& delivered = cursor.delivered;

    CursorProceduresTest() {
        cursor.clock->set(clock.now()); // one time for Cursor's readings and the routing engine
        cursor.authorize();
        // The harness offers the desktop chat and has it selected from the start; tests that need
        // another situation overwrite these two settings.
        cursor.sessions = {desktopChat};
        cursor.selectDesktopChat();
    }

    // Starts the engines over the accounts and the Cursor runtime without a backend.
    void begin(std::vector<AccountContext> accounts = {}) {
        // Account 1 goes in front of the test's own accounts, which is why the tests number theirs
        // from 2: begin({cursorAccount(2, "7")}) starts with accounts 1 and 2.
        accounts.insert(accounts.begin(), account(1));
        startRuntime(std::move(accounts), configuration());
        state->cursor = runtime;
    }

    // A verified Cursor account reached on the desktop chat's app, of the organisation.
    AccountContext cursorAccount(unsigned n, std::string organization) const {
        // The chat must carry an identity, since it is dereferenced unchecked. Account id, data
        // root, executable and owner are all taken from it, so the account matches the desktop the
        // chat lives on.
        const AgentTargetIdentity& identity = *desktopChat.thread.identity;
        AccountContext context = account(n, identity.accountID);
        context.product = AgentProduct::cursor;
        context.scope = AccountScope::organization;
        context.organizationID = std::move(organization);
        // Read from the context because the parameter was moved from on the line above.
        // Organization "7" gives "cursor:7".
        context.billingScope = "cursor:" + *context.organizationID;
        context.dataRoot = identity.dataRoot;
        context.executable = identity.executable;
        context.owner = identity.owner;
        context.identityVerifiedAt = clock.now();
        return context;
    }

    // Starts the backend on the test's loop and hands it to the Cursor runtime: its included
    // usage is read as eligible, and desktop deliveries are recorded.
    void startBackend() {
        CursorExecutionBackend& started = cursor.start(cursor.eligibleDesktop(), io.get_executor());
        // Unpausing runs to completion before the runtime is given the backend, so no command
        // meets it half started.
        run(io, started.setPaused(false));
        // Ownership passes from the harness to the runtime here, leaving cursor.backend empty. A
        // test can therefore call startBackend() once.
        runtime->setBackend(std::shared_ptr<CursorExecutionBackend>(std::move(cursor.backend)));
    }

    // Built anew for each command over the same host and session, so a change a test makes to
    // either between two commands is seen by the next one.
    CursorProcedures procedures() {
        return CursorProcedures(host, CursorProcedures::Services{.session = session});
    }

    std::string failure(CursorCommand command) {
        // Held in a local so that the object outlives the coroutine running on it; failureOf
        // drives that coroutine to its end before this function returns.
        CursorProcedures commands = procedures();
        return testing::failureOf(io, commands.perform(std::move(command)));
    }

    // A work queue whose running task needs the interactive desktop.
    std::shared_ptr<WorkQueueEngine> reservedDesktopQueue() {
        WorkItem task = samples::item(1, "chat-1", WorkState::running);
        // Together with the running state, this is what makes the queue report the interactive
        // desktop as reserved.
        task.requiresGUI = true;
        ContinuationAction delivery = samples::action("chat-1");
        delivery.id = samples::uuid(2);
        delivery.message = "The whole assignment.";
        delivery.state = ContinuationState::resumed;
        // The run and its delivery share one id, samples::uuid(2), which ties the delivery to this
        // run.
        task.runs.push_back(WorkRun{.id = samples::uuid(2), .delivery = delivery});
        WorkQueueSnapshot planted;
        planted.items = {task};
        const WorkQueueJournal journal(folder / "work-queue-v1.jsonl", ::getuid(), codexHome);
        // Saved before the engine is built on the same journal, so the engine finds the running
        // task there. No task has to be started through the queue.
        journal.save(planted);
        return std::make_shared<WorkQueueEngine>(
            io.get_executor(), journal, "corvane", borrowedFacilities(clock, idSource),
            WorkQueuePorts{.codexChats = std::make_shared<testing::UnreachableCodexChats>(),
                           .codexProfile = std::make_shared<testing::FixedCodexProfile>(),
                           .routing = routing});
    }

    std::string approvalFailure(std::string thread) {
        CursorProcedures commands = procedures();
        // The designation takes the text as given, so a test can name a chat other than the
        // selected one.
        const cursorCommand::ApprovalTest test{.thread = ChatDesignation(std::move(thread)),
                                               .reservationID = reservation};
        return testing::failureOf(io, commands.approvalCheck(test));
    }
    std::string approvalFailure() { return approvalFailure(desktopChat.thread.id.key()); }
};

TEST_F(CursorProceduresTest, ManagedWorkOnTheDesktopHoldsCursorsDesktopCommandsBack) {
    begin();
    startBackend();
    state->backlog = reservedDesktopQueue();
    // Checks the premise first: if the planted task did not reserve the desktop, the refusals
    // below would have nothing to rest on.
    ASSERT_TRUE(run(io, state->backlog->interactiveReserved()));
    const std::string chat = desktopChat.thread.id.key();
    // The wording depends on the command: three setup steps share one text, while chat creation
    // and usage refresh have their own.
    const struct {
        CursorCommand command;
        std::string refusal;
    } cases[] = {
        {cursorCommand::InspectDesktopCreationEnvironment{.thread = ChatDesignation(chat)},
         "unavailable: Cursor setup waits while managed work owns the desktop"},
        {cursorCommand::SelectDesktopCreationLocalEnvironment{.thread = ChatDesignation(chat)},
         "unavailable: Cursor setup waits while managed work owns the desktop"},
        {cursorCommand::InspectDesktopCreationRepositories{.thread = ChatDesignation(chat)},
         "unavailable: Cursor setup waits while managed work owns the desktop"},
        {cursorCommand::CreateDesktop{.thread = ChatDesignation(chat), .reservationID = reservation},
         "unavailable: Cursor chat creation waits while managed work owns the desktop"},
        {cursorCommand::RefreshUsage{},
         "unavailable: Native usage refresh waits while managed work owns the desktop"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(failure(each.command), each.refusal);
    // A refusal must come before any effect: no inspection, no account reading and no inventory,
    // even after five commands.
    EXPECT_TRUE(runtime->inspections.empty());
    EXPECT_EQ(cursor.accountReads, 0) << "Cursor is not touched";
    EXPECT_EQ(inventories, 0);

    // Plain inspection is no desktop takeover.
    EXPECT_EQ(failure(cursorCommand::InspectDesktopCreation{.thread = ChatDesignation(chat)}), "");
    // Still a single entry, so none of the refused commands was kept back and run later.
    ASSERT_EQ(runtime->inspections.size(), 1u);
    EXPECT_EQ(runtime->inspections[0].second, std::nullopt);
}

TEST_F(CursorProceduresTest, WithoutAWorkQueueTheCreationStepsRunDirectly) {
    begin();
    startBackend();
    const std::string chat = desktopChat.thread.id.key();
    // These are the same three setup commands that a reserved desktop refuses. Here state->backlog
    // is left unset, so nothing holds them back.
    for (const CursorCommand& command :
         {CursorCommand(cursorCommand::InspectDesktopCreationEnvironment{.thread = ChatDesignation(chat)}),
          CursorCommand(
              cursorCommand::SelectDesktopCreationLocalEnvironment{.thread = ChatDesignation(chat)}),
          CursorCommand(cursorCommand::InspectDesktopCreationRepositories{.thread = ChatDesignation(chat)})})
        EXPECT_EQ(failure(command), "");
    using Action = CursorDesktopCreation::SetupAction;
    // The size is asserted before indexing. Each command maps to its own action, in the order they
    // were issued.
    ASSERT_EQ(runtime->inspections.size(), 3u);
    EXPECT_EQ(runtime->inspections[0].second, Action::environmentMenu);
    EXPECT_EQ(runtime->inspections[1].second, Action::localEnvironment);
    EXPECT_EQ(runtime->inspections[2].second, Action::repositories);
}

// The runtime inspects only the Cursor chat a key names; any other text, a Cursor key in another
// spelling among them, is refused before the runtime is asked.
TEST_F(CursorProceduresTest, ACreationInspectionReachesTheRuntimeWithTheCursorChatItsKeyNames) {
    begin();
    startBackend();
    const std::string chat = desktopChat.thread.id.key();
    std::string upper = chat;
    // The character is taken as unsigned char because std::toupper is undefined for negative
    // values other than EOF.
    std::ranges::transform(upper, upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Three near misses: the right key in capitals, the conversation id without the rest of its
    // key, and empty text.
    for (const std::string& text :
         {upper, std::string(testing::CursorBackendHarness::conversation), std::string()})
        EXPECT_EQ(failure(cursorCommand::InspectDesktopCreation{.thread = ChatDesignation(text)}),
                  "unavailable: Select a verified local Cursor chat first")
            << text;
    EXPECT_TRUE(runtime->inspections.empty());

    EXPECT_EQ(failure(cursorCommand::InspectDesktopCreation{.thread = ChatDesignation(chat)}), "");
    ASSERT_EQ(runtime->inspections.size(), 1u);
    // Compares the chat that arrived with the one the key came from, so a wrong chat would not
    // pass just because a call was made.
    EXPECT_TRUE(desktopChat.thread.id == runtime->inspections[0].first);
}

TEST_F(CursorProceduresTest, OnlyTheCommandsThatChangeWhatCursorShowsTakeTheAccountInventory) {
    begin();
    startBackend();
    EXPECT_EQ(failure(cursorCommand::Discover{}), "");
    // Discovery takes the inventory once. The count is checked again after Configure and must not
    // have moved.
    EXPECT_EQ(inventories, 1);
    EXPECT_GE(cursor.accountReads, 1) << "discovery reads the account again";

    // Set to true first so that the command's false is a visible change, both in the shared state
    // and in the engine's configuration.
    state->desiredCursorRecovery = true;
    EXPECT_EQ(failure(cursorCommand::Configure{.recovery = false, .approvals = true}), "");
    EXPECT_EQ(inventories, 1);
    EXPECT_FALSE(state->desiredCursorRecovery);
    EXPECT_EQ(run(io, engine->snapshot()).configuration.cursorRecoveryEnabled, false);
}

TEST_F(CursorProceduresTest, TheApprovalCheckNeedsOneIdleVerifiedLocalChat) {
    CodexWorkState archived = desktopChat;
    archived.thread.archived = true;
    // The same conversation read on the command-line surface. Its key is taken from this chat, so
    // the row names the terminal chat itself.
    const CodexWorkState commandLine = cursor.readChat(testing::CursorBackendHarness::conversation,
                                                       "Terminal chat", AgentExecutionSurface::cli);
    // Each row spoils one condition and keeps the others good. All rows expect the same refusal,
    // so the row's name is what tells a failure apart.
    const struct {
        const char* name;
        std::vector<CodexWorkState> sessions;
        bool selected;
        bool interactive;
        std::string thread;
    } cases[] = {
        {"an archived chat", {archived}, true, true, desktopChat.thread.id.key()},
        {"a chat that is not the selected desktop target",
         {desktopChat},
         false,
         true,
         desktopChat.thread.id.key()},
        {"a command-line chat", {commandLine}, true, true, commandLine.thread.id.key()},
        {"a locked console", {desktopChat}, true, false, desktopChat.thread.id.key()},
    };
    begin();
    startBackend();
    for (const auto& each : cases) {
        cursor.sessions = each.sessions;
        // Both branches set the selection because it carries over between rows: the second row
        // clears it, and the third has to get it back or it would be refused for the wrong reason.
        if (each.selected)
            cursor.selectDesktopChat();
        else
            cursor.selectedConversation = std::nullopt;
        session->interactive = each.interactive;
        EXPECT_EQ(approvalFailure(each.thread), "unavailable: Select one idle, verified local Cursor chat")
            << each.name;
    }
}

TEST_F(CursorProceduresTest, TheApprovalCheckNeedsExactlyOneAccountOfTheDesktop) {
    // Both accounts copy the identity of the same desktop chat and differ in number and
    // organization, so each one matches and neither can be chosen.
    begin({cursorAccount(2, "7"), cursorAccount(3, "8")});
    startBackend();
    EXPECT_EQ(approvalFailure(), "unavailable: The exact desktop account is ambiguous");
    EXPECT_TRUE(delivered.empty());
}

TEST_F(CursorProceduresTest, TheApprovalCheckSubmitsItsPromptToTheSelectedChat) {
    begin({cursorAccount(2, "7")});
    startBackend();
    EXPECT_EQ(approvalFailure(), "");
    ASSERT_EQ(delivered.size(), 1u);
    // The prompt opens with a line holding the reservation id in brackets, which links the message
    // in the chat to its reservation. Just this prefix is compared; the wording after it is free
    // to change.
    EXPECT_TRUE(delivered[0].starts_with("[CORVANE-DISPATCH:" + reservation.text() + "]\n")) << delivered[0];
}

TEST_F(CursorProceduresTest, APauseWhileTheBackendIsAwaitedStopsTheCheckBeforeSubmission) {
    begin({cursorAccount(2, "7")});
    startBackend();
    // The hook runs while the check is waiting for the usage reading, so the pause is not yet set
    // when the check begins. A pause tested at the start alone would miss it. The account setup is
    // the one that succeeds in the submission test, leaving the pause as the cause of the refusal.
    cursor.whileReadingUsage = [this]() -> asio::awaitable<void> {
        state->desiredPause = true;
        co_return;
    };
    EXPECT_EQ(approvalFailure(), "unavailable: Approval check stopped before submission");
    EXPECT_TRUE(delivered.empty()) << "nothing reaches Cursor";
    EXPECT_EQ(inventories, 1) << "the accounts were taken into inventory before the account was chosen";
}

} // namespace
} // namespace corvane::cursorProceduresTests
