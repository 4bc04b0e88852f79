/*
 * Checks the model behind the account routing page without any widgets. A test sets the model's
 * fields or calls its actions, runs the queued work with testing::drain(io), then compares the
 * result line, the busy state and the commands that reached the test worker. The worker numbers
 * its calls from 0, so a gate or a failure is set for a call number before that call is made, and
 * a publish() counts as a call too. The tests outside the fixture need no worker: they pass
 * hand-built chats, snapshots and accounts straight to the static helpers behind the page's lists
 * and texts.
 */
#include "app/settings/AccountRoutingSettings.hpp"
#include "app/settings/ConnectionDetails.hpp"
#include "app/settings/QualificationChecks.hpp"
#include "app/settings/RoutingPolicyReview.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>

namespace corvane::accountRoutingSettingsTests {
namespace {

using samples::uuid;
using testing::run;
using Strings = std::vector<std::string>;

// The open section is kept outside the model, in `focused`, which the two callbacks read and write
// through `this`. It is declared before `settings`, so it exists when the model is created and is
// destroyed after the fixture's own pointer to the model.
struct RoutingSettingsTest : testing::SettingsModelTest {
    std::optional<SetupSection> focused;
    std::shared_ptr<AccountRoutingSettings> settings = AccountRoutingSettings::create(
        io.get_executor(), coordinator,
        {[this] { return focused; }, [this](std::optional<SetupSection> section) { focused = section; }});

    // The page's routing command as the worker receives it.
    static WorkerCommand routed(RoutingCommand command) { return workerCommand::Routing{std::move(command)}; }

    // A page routing command whose answer waits for the returned gate: call `call` of the worker.
    testing::Gate& registerHeld(std::size_t call) {
        // The gate has to be in place before the command is sent. If `call` is the number this
        // registration gets, the method returns with the command in flight and the page busy. A
        // number that is not reached, such as the 99 in FailuresShowAfterCouldntSave, holds
        // nothing, and the answer arrives within the drain below.
        testing::Gate& gate = worker.hold(call);
        settings->profileRoot().set("/home/me/.codex");
        settings->profileApp().set("/usr/bin/codex");
        settings->registerCodexSignIn();
        testing::drain(io);
        return gate;
    }
};

TEST_F(RoutingSettingsTest, GroupsOpenThroughTheOneFocusedSection) {
    EXPECT_FALSE(settings->sectionOpen(SetupSection::connections));
    // Opening a group writes its section to `focused`. That holds one value, so two groups cannot
    // be open together and opening one needs no separate call to close the other.
    settings->setSectionOpen(SetupSection::connections, true);
    EXPECT_EQ(focused, SetupSection::connections);
    EXPECT_TRUE(settings->sectionOpen(SetupSection::connections));
    EXPECT_FALSE(settings->sectionOpen(SetupSection::qualification));

    // Opening the checks closes the details; closing an open group focuses nothing.
    settings->setSectionOpen(SetupSection::qualification, true);
    EXPECT_FALSE(settings->sectionOpen(SetupSection::connections));
    settings->setSectionOpen(SetupSection::qualification, false);
    EXPECT_EQ(focused, std::nullopt);

    // Sections this page does not show open none of its groups.
    for (const SetupSection other :
         {SetupSection::projects, SetupSection::scheduling, SetupSection::cursor}) {
        focused = other;
        EXPECT_FALSE(settings->sectionOpen(SetupSection::connections));
        EXPECT_FALSE(settings->sectionOpen(SetupSection::qualification));
    }
}

TEST_F(RoutingSettingsTest, ASecondRoutingActionWhileOneSavesIsRefusedAndSendsNothing) {
    // The registration is call 0, so everything up to gate.open() happens while the page's own
    // command is unanswered.
    testing::Gate& gate = registerHeld(0);
    EXPECT_TRUE(settings->busy().get());
    EXPECT_EQ(settings->result().get(), "Saving…");
    EXPECT_EQ(worker.commands, (std::vector<WorkerCommand>{routed(routingCommand::RegisterCodexContext{
                                   "/home/me/.codex", "/usr/bin/codex"})}));

    settings->reviewStoppedCheck(
        {ConversationRef::fromStoredText("agent:codex:cli:x"), uuid(1), uuid(2), "Stopped"});
    // The page refuses this by itself: after the drain the worker still counts one call, and the
    // refusal text has taken the place of "Saving…".
    settings->resolveStoppedCheck();
    testing::drain(io);
    EXPECT_EQ(settings->result().get(), AccountRoutingSettings::anotherChangeSaving);
    EXPECT_EQ(worker.calls, 1u);
    // Both paths are still the ones that were accepted a moment ago; the running command is what
    // makes this false.
    EXPECT_FALSE(settings->canRegister());

    gate.open();
    testing::drain(io);
    EXPECT_EQ(settings->result().get(), "Saved");
    EXPECT_FALSE(settings->busy().get());
    // The typed paths stay for another try.
    EXPECT_EQ(settings->profileRoot().get(), "/home/me/.codex");
}

TEST_F(RoutingSettingsTest, FailuresShowAfterCouldntSave) {
    // Failures are keyed by call number. The registration below is call 0 and fails with this
    // text, which the page shows behind its "Couldn’t save: " prefix.
    worker.failures[0] = "Choose an existing native profile and app";
    registerHeld(99);
    EXPECT_EQ(settings->result().get(), "Couldn’t save: Choose an existing native profile and app");
    EXPECT_FALSE(settings->busy().get());

    // Another page's command in flight: the coordinator's refusal.
    testing::Gate& elsewhere = worker.hold(1);
    // Discover goes to the coordinator directly, not through the page. The page is therefore not
    // busy and lets its qualification command go ahead, and the refusal comes back as a failed
    // save with the prefix.
    const auto other = testing::spawn(io, coordinator->send(workerCommand::Discover{}));
    testing::drain(io);
    settings->qualificationThread().set("chat-1");
    settings->reviewQualification();
    settings->sendReviewedQualification();
    testing::drain(io);
    EXPECT_EQ(settings->result().get(), "Couldn’t save: Another action is finishing. Try again shortly.");
    // A refused command has to end the busy state as well, or the page would go on refusing its
    // own routing actions with nothing in flight.
    EXPECT_FALSE(settings->busy().get());
    elsewhere.open();
    testing::drain(io);
    EXPECT_TRUE(other->done);
}

TEST_F(RoutingSettingsTest, AProjectPolicyMovesTheExpectedBaseOnlyWhenSaved) {
    settings->reviewingSharing().set(true);
    settings->applyReviewedSharing();
    // The sheet closes before the answer.
    EXPECT_FALSE(settings->reviewingSharing().get());
    testing::drain(io);
    const ProjectRoutingPolicy sent = settings->project().get();
    // The second value is the base that the edit is expected to start from. Nothing has been saved
    // yet, so it is nullopt; the successful answer then makes the sent policy the base.
    EXPECT_EQ(worker.commands.back(), routed(routingCommand::ProjectPolicy{sent, std::nullopt}));
    EXPECT_EQ(settings->projectBase().get(), sent);

    ProjectRoutingPolicy edited = sent;
    edited.name = "Renamed";
    settings->project().set(edited);
    // Call 1 fails. Its command carries `sent` as the base, and the base is still `sent`
    // afterwards: moving it to `edited` would make the next command name a base that was not
    // saved.
    worker.failures[1] = "Work distribution and Cursor auto-resume are not available in v1";
    settings->applyReviewedSharing();
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), routed(routingCommand::ProjectPolicy{edited, sent}));
    EXPECT_EQ(settings->result().get(),
              "Couldn’t save: Work distribution and Cursor auto-resume are not available in v1");
    EXPECT_EQ(settings->projectBase().get(), sent);

    settings->reviewingSharing().set(true);
    // Cancelling closes the sheet like applying does but sends nothing, so the count stays at the
    // two applied policies, calls 0 and 1.
    settings->cancelSharingReview();
    testing::drain(io);
    EXPECT_FALSE(settings->reviewingSharing().get());
    EXPECT_EQ(worker.calls, 2u);
}

TEST_F(RoutingSettingsTest, TheRegistrationNeedsTwoAbsolutePaths) {
    struct Case {
        std::string root, app;
        bool ready;
    };
    // A leading tilde is not expanded, so "~/.codex" does not count as absolute. The one accepted
    // row stands last: the four before it run while the page is idle, and their refusal can come
    // from the paths alone.
    for (const Case& each : std::vector<Case>{{"~/.codex", "/usr/bin/codex", false},
                                              {"/home/me/.codex", "", false},
                                              {"", "", false},
                                              {"/x", "relative/codex", false},
                                              {"/x", "/y", true}}) {
        settings->profileRoot().set(each.root);
        settings->profileApp().set(each.app);
        EXPECT_EQ(settings->canRegister(), each.ready) << each.root << " " << each.app;
        // Called for the refused rows too. The single command expected below shows that the action
        // checks the paths itself and does not rely on the caller asking canRegister() first.
        settings->registerCodexSignIn();
    }
    testing::drain(io);
    EXPECT_EQ(worker.commands,
              (std::vector<WorkerCommand>{routed(routingCommand::RegisterCodexContext{"/x", "/y"})}));
}

TEST_F(RoutingSettingsTest, TheBoundedCheckIsReviewedForTheChosenChatAndKeepsTheChoice) {
    EXPECT_FALSE(settings->canReviewQualification());
    // No chat is chosen yet, so the request is ignored and the confirmation stays closed.
    settings->reviewQualification();
    EXPECT_FALSE(settings->reviewingQualification().get());

    const std::string chat = uuid(7).text();
    worker.state.chats =
        std::vector<CodexThreadState>{{.id = ConversationRef::fromKey(chat), .name = "Refactor"}};
    publish();
    settings->qualificationThread().set(chat);
    settings->reviewQualification();
    EXPECT_TRUE(settings->reviewingQualification().get());
    // The name is looked up among the given chats by id. An id that is not found there, like
    // "unknown" with an empty list, falls back to "Untitled Codex chat".
    EXPECT_EQ(QualificationChecks::boundedCheckMessage(ChatDesignation(chat), coordinator->chats()),
              "Exact chat: Refactor. One echo-only turn, no tools or project changes. Fresh usage and native "
              "safety checks still apply.");
    EXPECT_EQ(
        QualificationChecks::boundedCheckMessage(ChatDesignation("unknown"), {}),
        "Exact chat: Untitled Codex chat. One echo-only turn, no tools or project changes. Fresh usage and "
        "native safety checks still apply.");

    // Opening and closing the confirmation sends nothing; the one call counted below is the
    // publish() above.
    settings->closeQualificationReview();
    testing::drain(io);
    EXPECT_EQ(worker.calls, 1u);
    settings->reviewQualification();
    settings->sendReviewedQualification();
    EXPECT_FALSE(settings->reviewingQualification().get());
    testing::drain(io);
    EXPECT_EQ(worker.commands.back(), routed(routingCommand::QualifyCodexContext{ChatDesignation(chat)}));
    // The chosen chat survives the send, so the same check can be repeated without choosing it
    // again.
    EXPECT_EQ(settings->qualificationThread().get(), chat);
}

TEST_F(RoutingSettingsTest, AStoppedCheckIsResolvedWithItsRunOrDismissedWithoutSending) {
    // The second and third fields hold different ids, uuid(1) and uuid(3), so a command built from
    // the wrong one fails the comparison below, which expects uuid(3) beside the hold's own id.
    const NativeQualificationHold hold{
        ConversationRef::fromStoredText("agent:codex:cli:" + uuid(1).text() + ":" + uuid(2).text()), uuid(1),
        uuid(3), "The check stopped before its receipt"};
    settings->reviewStoppedCheck(hold);
    EXPECT_EQ(settings->resolving().get(), hold);
    settings->closeStoppedCheck();
    EXPECT_EQ(settings->resolving().get(), std::nullopt);
    testing::drain(io);
    EXPECT_EQ(worker.calls, 0u);

    settings->reviewStoppedCheck(hold);
    // The hold is cleared at once, before the drain, just as it is by closeStoppedCheck(); the
    // difference is that this way out queues a command.
    settings->resolveStoppedCheck();
    EXPECT_EQ(settings->resolving().get(), std::nullopt);
    testing::drain(io);
    EXPECT_EQ(worker.commands, (std::vector<WorkerCommand>{routed(routingCommand::ResolveNativeQualification{
                                   ChatDesignation(hold.id), uuid(3), true})}));
    EXPECT_EQ(settings->result().get(), "Saved");
}

TEST_F(RoutingSettingsTest, ReleasingAStoppedTurnBypassesBusyAndShowsItsOwnOutcome) {
    ContinuationAction turn = samples::action(uuid(5).text());
    // The id is replaced after the sample is built, so the expected command can name uuid(9) and
    // cannot be mistaken for the uuid(5) passed to the sample.
    turn.id = uuid(9);
    settings->reviewStoppedTurn(turn);
    settings->releaseStoppedTurn();
    EXPECT_EQ(settings->resolvingContinuation().get(), std::nullopt);
    testing::drain(io);
    EXPECT_EQ(worker.commands,
              (std::vector<WorkerCommand>{workerCommand::ResolveContinuation{uuid(9), true}}));
    // A release reports its own text here, where a routing command reports "Saved".
    EXPECT_EQ(settings->result().get(), QualificationChecks::released);
    EXPECT_FALSE(settings->busy().get());

    // While a routing command of the page is in flight: the coordinator refuses it, without a
    // prefix, and the page stays busy for its own command.
    testing::Gate& gate = registerHeld(1);
    // The first release was call 0, which makes the held registration call 1. This second release
    // does not reach the worker, so the total is still 2 at the end.
    settings->releaseReservation(turn);
    testing::drain(io);
    EXPECT_EQ(settings->result().get(), "Another action is finishing. Try again shortly.");
    EXPECT_TRUE(settings->busy().get());
    gate.open();
    testing::drain(io);
    EXPECT_EQ(settings->result().get(), "Saved");
    EXPECT_EQ(worker.calls, 2u);

    settings->reviewStoppedTurn(turn);
    settings->closeStoppedTurn();
    EXPECT_EQ(settings->resolvingContinuation().get(), std::nullopt);
}

TEST(QualificationChecks, OffersScopedKeysAndCodexChatsWithAnAccount) {
    const std::string scoped = "codex-context:" + uuid(1).text() + ":" + uuid(2).text();
    struct Case {
        CodexThreadState chat;
        bool offered;
    };
    // A scoped key is enough by itself, without product or account. A plain UUID key needs an
    // account and must not belong to Cursor; a product left unset, as in the third row, still
    // passes. An account does not help a key of neither form: "refactor-chat" is refused even for
    // Codex.
    const std::vector<Case> cases{
        {{.id = ConversationRef::fromKey(scoped)}, true},
        {{.id = ConversationRef::fromKey(uuid(3).text()),
          .product = AgentProduct::codex,
          .accountContextID = uuid(1)},
         true},
        {{.id = ConversationRef::fromKey(uuid(4).text()), .accountContextID = uuid(1)}, true},
        {{.id = ConversationRef::fromKey(uuid(5).text()),
          .product = AgentProduct::cursor,
          .accountContextID = uuid(1)},
         false},
        {{.id = ConversationRef::fromKey(uuid(6).text()), .product = AgentProduct::codex}, false},
        {{.id = ConversationRef::fromKey("refactor-chat"),
          .product = AgentProduct::codex,
          .accountContextID = uuid(1)},
         false},
    };
    for (const Case& each : cases) {
        // The chats are tried one at a time, so a size of 1 or 0 is the verdict on that row alone.
        const std::vector<CodexThreadState> chats{each.chat};
        EXPECT_EQ(QualificationChecks::candidates(chats).size(), each.offered ? 1u : 0u)
            << each.chat.id.key();
    }
}

TEST(QualificationChecks, ListsSubmittedUnfinishedTurnsThatKeepTheirReservation) {
    struct Case {
        ContinuationState state;
        bool submitted, finished, listed;
    };
    // The first three rows meet all the conditions: uncertain, queued or resumed, with a
    // submission time and no finish time. The next five fail by their state alone. The last two
    // have a listed state but lack the submission or are already finished.
    const std::vector<Case> cases{
        {ContinuationState::uncertain, true, false, true},
        {ContinuationState::queued, true, false, true},
        {ContinuationState::resumed, true, false, true},
        {ContinuationState::dispatching, true, false, false},
        {ContinuationState::pending, true, false, false},
        {ContinuationState::waiting, true, false, false},
        {ContinuationState::cancelled, true, false, false},
        {ContinuationState::superseded, true, false, false},
        {ContinuationState::uncertain, false, false, false},
        {ContinuationState::resumed, true, true, false},
    };
    WorkerSnapshot snapshot;
    unsigned id = 0;
    for (const Case& each : cases) {
        ContinuationAction action = samples::action("chat");
        // The increment comes first, so rows are numbered from 1, and the expected uuid(1) to
        // uuid(3) are the first three rows in snapshot order.
        action.id = uuid(++id);
        action.state = each.state;
        if (each.submitted)
            action.submittedAt = Date{60};
        if (each.finished)
            action.executionFinishedAt = Date{70};
        snapshot.actions.push_back(action);
    }
    std::vector<Uuid> listed;
    for (const ContinuationAction& action : QualificationChecks::stoppedTurns(snapshot))
        listed.push_back(action.id);
    EXPECT_EQ(listed, (std::vector<Uuid>{uuid(1), uuid(2), uuid(3)}));
    EXPECT_TRUE(QualificationChecks::stoppedTurns(std::nullopt).empty());

    ContinuationAction named = snapshot.actions.front();
    EXPECT_EQ(QualificationChecks::stoppedTurnLabel(named), "Earlier turn · reservation retained");
    named.name = "Fix the build";
    EXPECT_EQ(QualificationChecks::stoppedTurnLabel(named), "Fix the build · reservation retained");

    EXPECT_TRUE(QualificationChecks::stoppedChecks(snapshot).empty());
    // "b" stands before "a" so that a sorted result would fail: the holds have to come back in
    // their stored order. Before this assignment the list is absent, which gives an empty result.
    snapshot.nativeQualificationHolds =
        std::vector<NativeQualificationHold>{{ConversationRef::fromKey("b"), uuid(1), uuid(2), "B"},
                                             {ConversationRef::fromKey("a"), uuid(1), uuid(3), "A"}};
    EXPECT_EQ(QualificationChecks::stoppedChecks(snapshot), *snapshot.nativeQualificationHolds);
}

TEST_F(RoutingSettingsTest, TheLookaheadIsFilledFromRoutingAndRefusesAnythingButAPositiveNumber) {
    // Without a snapshot the field still gets a usable value. The configuration published below
    // leaves resetHorizonSeconds at its default, so the second fill gives the same text.
    settings->fillResetText();
    EXPECT_EQ(settings->resetText().get(), "3600.0");

    RoutingSnapshot routing;
    routing.configuration.observeOnly = false;
    routing.configuration.strategy = RoutingStrategy::capabilityThenReset;
    routing.configuration.proactiveResetBalancing = false;
    routing.configuration.maximumConcurrentTasks = 3;
    worker.state.routing = routing;
    publish();
    settings->fillResetText();
    EXPECT_EQ(settings->resetText().get(), "3600.0");

    // The entire text has to be one finite, positive decimal number. Spaces at either end,
    // trailing letters and hexadecimal forms are refused, although strtod by itself would take a
    // leading space, "inf", "nan" or "0x10". The refused text stays in the field so that it can be
    // corrected.
    for (const char* typed : {"0", "-60", "abc", "inf", "nan", " 60", "60 ", "", "1e3s", "0x10", "0X1p4"}) {
        settings->resetText().set(typed);
        settings->applyResetLookahead();
        EXPECT_EQ(settings->result().get(), RoutingPolicyReview::invalidLookahead) << typed;
        EXPECT_EQ(settings->resetText().get(), typed);
    }
    testing::drain(io);
    EXPECT_EQ(worker.calls, 1u);

    // Equal to the saved value: nothing is sent and the result line stays.
    settings->resetText().set("3600");
    settings->applyResetLookahead();
    testing::drain(io);
    EXPECT_EQ(worker.calls, 1u);
    EXPECT_EQ(settings->result().get(), RoutingPolicyReview::invalidLookahead);

    // Leaving the field applies a changed value, with the rest of the configuration unchanged.
    settings->setEditingReset(true);
    settings->resetText().set("1e3");
    settings->setEditingReset(false);
    testing::drain(io);
    RoutingConfiguration expected = routing.configuration;
    // "1e3" is read as 1 × 1000 = 1000 seconds. The copy keeps the other fields as published, so a
    // command built from a fresh configuration would not match where those fields differ from
    // their defaults.
    expected.resetHorizonSeconds = 1000;
    EXPECT_EQ(worker.commands.back(), routed(routingCommand::Configure{expected}));
}

TEST(RoutingPolicyReview, TheSharingReviewNamesEachAuthorizedConnection) {
    ProjectRoutingPolicy project;
    project.name = "Billing";
    project.workspace = "/src/billing";
    // An empty id list means that no explicit list was made; it is not shown as a list that allows
    // nothing.
    RoutingPolicyReview::Sharing review = RoutingPolicyReview::sharing(project, {});
    EXPECT_EQ(review.boundary, "No explicit connection list: the organization boundary applies.");
    EXPECT_TRUE(review.connections.empty());
    EXPECT_EQ(review.recovery, "Automatic workspace recovery remains off.");

    AccountContext known = samples::account(1);
    known.name = "Work laptop";
    // The ids are out of order and uuid(2) has no account. The lines keep the project's order and
    // still show the unknown id: dropping it would hide a connection that the project authorizes.
    project.authorizedAccountIDs = {uuid(2), uuid(1)};
    project.autoManageChats = true;
    const std::vector<AccountContext> accounts{known};
    review = RoutingPolicyReview::sharing(project, accounts);
    EXPECT_EQ(review.name, "Billing");
    EXPECT_EQ(review.workspace, "/src/billing");
    EXPECT_EQ(review.boundary, "Allow exactly these connections:");
    EXPECT_EQ(review.connections, (Strings{"Unknown connection · 00000000-0000-4000-8000-000000000002",
                                           "Work laptop · 00000000-0000-4000-8000-000000000001"}));
    EXPECT_EQ(review.recovery,
              "Existing requests may be managed under these reviewed criteria and connections.");
}

TEST(ConnectionDetails, ListsCodexSummariesWithTheirRegisteredDesktopConnections) {
    EXPECT_EQ(ConnectionDetails::make(ConnectionDetails::routing(std::nullopt)), ConnectionDetails{});

    RoutingSnapshot routing;
    routing.issue = "Account storage unavailable";
    // One account seen through three contexts on one data root: the latest is current, the others
    // are history; their names differ.
    for (unsigned id : {1u, 2u, 3u}) {
        AccountContext context = samples::account(id, "acct-work");
        context.name = id == 3 ? "Work" : "Old work";
        // The times are 1001, 1002 and 1003, so uuid(3) is the latest record and 3 − 1 = 2 remain
        // as history.
        context.identityVerifiedAt = Date{1000.0 + id};
        routing.accounts.push_back(context);
    }
    AccountContext cliOnly = samples::account(4, "acct-home");
    cliOnly.name = "Home";
    // An account reachable through the CLI alone still gets its group, but no row, since the rows
    // stand for desktop connections.
    cliOnly.surfaces = {AgentExecutionSurface::cli};
    routing.accounts.push_back(cliOnly);
    AccountContext cursor = samples::account(5, "acct-cursor");
    cursor.product = AgentProduct::cursor;
    cursor.name = "Cursor";
    routing.accounts.push_back(cursor);

    const ConnectionDetails details = ConnectionDetails::make(routing);
    EXPECT_EQ(details.issue, "Account storage unavailable");
    // Five contexts give two groups: three share "acct-work", one is "acct-home", and the Cursor
    // one is left out.
    ASSERT_EQ(details.groups.size(), 2u);
    // The groups are told apart by name, so this test does not depend on their order.
    const auto& home = details.groups[0].name == "Home" ? details.groups[0] : details.groups[1];
    const auto& work = details.groups[0].name == "Home" ? details.groups[1] : details.groups[0];
    EXPECT_TRUE(home.rows.empty());
    EXPECT_FALSE(home.namesDisagree);
    EXPECT_TRUE(work.namesDisagree);
    ASSERT_EQ(work.rows.size(), 1u);
    EXPECT_EQ(work.rows[0].account.id, uuid(3));
    EXPECT_EQ(work.rows[0].surface, AgentExecutionSurface::desktop);
    EXPECT_EQ(work.rows[0].history,
              "2 earlier connection records retained for history and existing permissions.");
}

} // namespace
} // namespace corvane::accountRoutingSettingsTests
