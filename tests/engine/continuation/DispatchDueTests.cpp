/*
 * Drives single continuations through dispatchDue and checks what is sent, what is journaled and
 * what the action says afterwards. Tests journal an action, start the engine, and script the chat
 * world to fail, to hold a stage or to change during the dispatch. For a held stage the order is
 * fixed: set the hold, spawn the dispatch, drain until it waits, interfere, release, drain again.
 * DispatchGuardTest covers refusals recorded on the action, DispatchSilenceTest those that leave
 * no action record, and DispatchTest the send itself with its marker, failures and limits.
 */
#include "domain/core/DispatchMarker.hpp"
#include "domain/core/PlatformWording.hpp"
#include "engine/continuation/DueDispatch.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <functional>
#include <gmock/gmock.h>
#include <map>
#include <memory>

namespace corvane::testing::dispatchDueTests {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;
using Stage = ScriptedChatWorld::Stage;

const std::string chat = "019a0000-0000-7000-8000-00000000000a";
const std::string otherChat = "019a0000-0000-7000-8000-00000000000b";

// Starts from a chat whose latest turn failed and for which armed() makes a matching retry, so
// that a test needs to change only the part it is about. The members are public because the
// lambdas in the case tables reach them from outside the class.
class DispatchFixture : public ContinuationEngineFixture {
public:
    DispatchFixture() {
        CodexThreadState conversation{.id = ConversationRef::fromKey(chat)};
        // Must equal the failure ID that armed() gives its action: with another one the dispatch
        // supersedes the action instead of sending it, as the NewerFailure case shows.
        conversation.failureID = "failure-1";
        conversation.failedAt = clock.now().advanced(-120);
        conversation.workspace = "/work/app";
        conversation.phase = "failed";
        conversation.latestTurn = "t-1";
        conversation.messages = {
            CodexObservedMessage{"t-1", "Refactor the parser", clock.now().advanced(-900)}};
        world.add(conversation);
    }

    // Precondition: the chat is in the world, which the constructor sees to; the result of the
    // lookup is not checked.
    CodexThreadState& conversation() { return *world.find(chat); }

    // The armed retry of the conversation's failure, due now.
    ContinuationAction armed(unsigned n = 1, std::string thread = chat) const {
        // The time of the failure is counted from the clock at the moment of the call, so it
        // equals the chat's own failedAt only while the clock has not moved since construction.
        ContinuationAction action = planned(n, std::move(thread), ContinuationState::pending, "failure-1");
        action.message = "Continue.";
        action.failedAt = clock.now().advanced(-120);
        return action;
    }

    // Starts the engine on an interactive desktop.
    void begin() {
        // The desktop state is told to the engine that start() makes, so it comes second, and
        // tests that start again have to repeat it.
        start();
        run(io, engine->setWorkInteractive(true));
    }

    void dispatch(const Uuid& id = uuid(1)) { run(io, engine->dispatchDue(id)); }

    // A conversation in the same workspace that may be working, made known to the engine by a
    // discovery.
    void busyNeighbour() {
        CodexThreadState neighbour{.id = ConversationRef::fromKey(otherChat)};
        // Lies inside the dispatched chat's /work/app without being equal to it, so the conflict
        // rests on one folder containing the other.
        neighbour.workspace = "/work/app/tools";
        neighbour.phase = "running";
        world.add(neighbour);
        command(workerCommand::Discover{});
    }
};

// One reason for a dispatch to send nothing, with the state and text it must leave on the action.
// The hooks run in the order declared, and a null hook is skipped.
struct GuardCase {
    const char* name;
    std::function<void(DispatchFixture&)> arrange;          // before the engine starts
    std::function<void(DispatchFixture&)> afterStart;       // before the dispatch
    std::function<void(DispatchFixture&)> whileDispatching; // releases what the dispatch waits on
    ContinuationState state;
    std::string reason;
    bool retry; // one more failure counted and retryAt 5 s ahead
};

class DispatchGuardTest : public DispatchFixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(DispatchGuardTest, LeavesTheActionWithItsReason) {
    const GuardCase& guard = GetParam();
    // Journaled before arrange runs, so a case can still append to the journal or replace it
    // before the engine reads it.
    journal().append(armed());
    if (guard.arrange)
        guard.arrange(*this);
    begin();
    if (guard.afterStart)
        guard.afterStart(*this);
    // Moves past the start, so that a date equal to now can only have been stamped by the
    // dispatch.
    clock.advance(1);
    // Spawned instead of run to its end, because a case may hold a stage. Where nothing is held,
    // this first drain already completes the dispatch.
    const auto dispatching = spawn(io, engine->dispatchDue(uuid(1)));
    drain(io);
    if (guard.whileDispatching) {
        guard.whileDispatching(*this);
        drain(io);
    }
    ASSERT_TRUE(dispatching->done);
    // A refusal is an outcome written on the action and does not surface as an error of the call.
    EXPECT_FALSE(dispatching->error);
    const ContinuationAction action = published(uuid(1));
    EXPECT_EQ(action.state, guard.state);
    EXPECT_EQ(action.reason, guard.reason);
    EXPECT_EQ(action.failures, guard.retry ? 1 : 0);
    // The first failure is retried 5 seconds after the dispatch. Outcomes that are not retried
    // leave the count at 0 and no time set.
    EXPECT_EQ(action.retryAt, guard.retry ? std::optional(clock.now().advanced(5)) : std::nullopt);
    EXPECT_EQ(action.date, clock.now());
    EXPECT_TRUE(world.deliveries.empty());
}

const auto waiting = ContinuationState::waiting;

// Left alone, the fixture's retry would be sent, so whatever a case changes is what stops it. Each
// waiting outcome here counts a failure and sets a retry; the cancelled and superseded ones do
// neither.
INSTANTIATE_TEST_SUITE_P(
    Reasons, DispatchGuardTest,
    ::testing::Values(
        GuardCase{
            "LockedDesktop", nullptr,
            [](DispatchFixture& f) { run(f.io, f.engine->setWorkInteractive(false)); }, nullptr, waiting,
            std::string(platformText("Desktop unavailable; unlock the original account before continuing")),
            true},
        GuardCase{"UnknownChat", [](DispatchFixture& f) { f.conversation().known = false; }, nullptr, nullptr,
                  waiting, "Unknown session format", true},
        GuardCase{"UnknownChatWithIssue",
                  [](DispatchFixture& f) {
                      // The case before leaves the issue empty and gets the general wording; with
                      // an issue present, its text becomes the reason instead.
                      f.conversation().known = false;
                      f.conversation().issue = "The session log is unreadable";
                  },
                  nullptr, nullptr, waiting, "The session log is unreadable", true},
        GuardCase{"ReadFails",
                  [](DispatchFixture& f) {
                      f.world.readFailures[chat] =
                          std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
                  },
                  nullptr, nullptr, waiting, "Codex is unreachable", true},
        GuardCase{"ManagedTurn",
                  [](DispatchFixture& f) {
                      // The marked message and latestTurn move to t-2 together, so the marker
                      // belongs to the newest turn. The failure ID stays failure-1, which keeps
                      // the newer-failure check from deciding this case.
                      f.conversation().messages.push_back(CodexObservedMessage{
                          "t-2", "[CORVANE-DISPATCH:X]\nCorvane approved task: Fix it", f.clock.now()});
                      f.conversation().latestTurn = "t-2";
                  },
                  nullptr, nullptr, ContinuationState::cancelled,
                  "Managed work or qualification retains this request; no independent retry", false},
        GuardCase{"NewerFailure", [](DispatchFixture& f) { f.conversation().failureID = "failure-2"; },
                  nullptr, nullptr, ContinuationState::superseded,
                  "Original failure is no longer the latest turn", false},
        GuardCase{"QueueTaskContinuesIt",
                  [](DispatchFixture& f) {
                      // The queue's source names the same chat, failure ID and failure time as the
                      // retry, so the failure already has a task that continues it.
                      f.attachQueue().initialSources = {
                          WorkRecoverySource{.thread = ConversationRef::fromKey(chat),
                                             .failureID = "failure-1",
                                             .failedAt = f.conversation().failedAt,
                                             .accountContextID = std::nullopt}};
                  },
                  nullptr, nullptr, ContinuationState::superseded,
                  "This failure belongs to an existing canonical task", false},
        GuardCase{"NeighbourWorking", nullptr, [](DispatchFixture& f) { f.busyNeighbour(); }, nullptr,
                  waiting, "Another managed turn or chat owns this workspace", true},
        GuardCase{"QueueHoldsWorkspace", [](DispatchFixture& f) { f.attachQueue().conflicting = true; },
                  nullptr, nullptr, waiting, "Another managed turn or chat owns this workspace", true},
        GuardCase{"RetryAccountGone",
                  [](DispatchFixture& f) {
                      // Removing the root drops the plain action journaled by the test body, so
                      // the record appended next is the only one. It names an account that nothing
                      // in this case admits.
                      std::filesystem::remove_all(f.paths.root());
                      ContinuationAction action = f.armed();
                      action.accountContextID = uuid(40);
                      f.journal().append(action);
                  },
                  nullptr, nullptr, waiting, "Original retry account changed; reconcile before dispatch",
                  true},
        GuardCase{"AnotherSendInFlight",
                  [](DispatchFixture& f) {
                      ContinuationAction other = f.submitted(2, otherChat, ContinuationState::queued, 10);
                      // A folder apart from /work/app lets the workspace check pass, so only the
                      // limit on sends in flight can hold the retry.
                      other.workspace = "/work/elsewhere";
                      f.journal().append(other);
                  },
                  nullptr, nullptr, waiting, "Managed concurrency limit reached", true},
        GuardCase{"AdmissionRefused",
                  [](DispatchFixture& f) {
                      f.admitting = true;
                      f.world.admitFailure =
                          std::make_exception_ptr(Refusal::unavailable("The account is at its cap"));
                  },
                  nullptr, nullptr, waiting, "The account is at its cap", true},
        GuardCase{"OpeningFails",
                  [](DispatchFixture& f) {
                      f.preparing = true;
                      f.world.prepareFailure =
                          std::make_exception_ptr(std::runtime_error("The chat did not open"));
                  },
                  nullptr, nullptr, waiting, "The chat did not open", true},
        // The user went on with the chat by hand while the message was admitted: the look after
        // the opening, made whether or not anything was opened, finds a new latest turn.
        GuardCase{"ChatChangedDuringTheAdmission",
                  [](DispatchFixture& f) {
                      f.preparing = true;
                      f.admitting = true;
                      f.world.holdNext(Stage::admit);
                  },
                  nullptr,
                  [](DispatchFixture& f) {
                      // Both the messages and the latest turn change while the admission is held,
                      // after the first look at the chat but before the one that follows the
                      // opening.
                      f.world.startTurn(chat, "t-2", "Also cover the tokenizer", f.clock.now());
                      f.world.release(Stage::admit);
                  },
                  waiting, "Chat changed while opening; rechecking before continuing", true},
        GuardCase{
            "ChatChangedWhileOpening",
            [](DispatchFixture& f) {
                f.preparing = true;
                f.world.holdNext(Stage::prepare);
            },
            nullptr,
            [](DispatchFixture& f) {
                // Only a message is added and latestTurn stays t-1: a new message alone must be
                // enough to count as a change.
                f.conversation().messages.push_back(CodexObservedMessage{"t-2", "Hello", f.clock.now()});
                f.world.release(Stage::prepare);
            },
            waiting, "Chat changed while opening; rechecking before continuing", true},
        GuardCase{"AccountChangedWhileOpening",
                  [](DispatchFixture& f) {
                      f.preparing = true;
                      f.admitting = true;
                      // Admission is asked before and after the opening. It answers uuid(40) first
                      // and uuid(41) once the hold is released, and the two answers must agree for
                      // the send to go on.
                      f.world.admitted = uuid(40);
                      f.world.holdNext(Stage::prepare);
                  },
                  nullptr,
                  [](DispatchFixture& f) {
                      f.world.admitted = uuid(41);
                      f.world.release(Stage::prepare);
                  },
                  waiting, "Account changed while opening; rechecking before continuing", true},
        GuardCase{"NeighbourStartedWhileOpening",
                  [](DispatchFixture& f) {
                      f.preparing = true;
                      f.world.holdNext(Stage::prepare);
                  },
                  nullptr,
                  [](DispatchFixture& f) {
                      // The workspace was free when the dispatch first checked it. The neighbour
                      // appears only while the chat opens, so this case depends on the check being
                      // repeated afterwards, which has a wording of its own.
                      f.busyNeighbour();
                      f.world.release(Stage::prepare);
                  },
                  waiting, "Another chat became active in this workspace", true}),
    [](const ::testing::TestParamInfo<GuardCase>& each) { return std::string(each.param.name); });

// A condition under which a dispatch gives up without touching its action. With no whileReading
// the condition holds before the dispatch begins; otherwise it arises while the chat is being
// read.
struct SilentCase {
    const char* name;
    std::function<void(DispatchFixture&)> arrange;
    // Run while the read is held (the journal then holds what they record, but no action record).
    std::function<void(DispatchFixture&)> whileReading;
};

class DispatchSilenceTest : public DispatchFixture, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(DispatchSilenceTest, RecordsNothingAndSendsNothing) {
    const SilentCase& silent = GetParam();
    journal().append(armed());
    begin();
    // Runs after the start, unlike the guard cases, because these conditions are commands and
    // calls to a running engine.
    silent.arrange(*this);
    // Taken after arrange, so that what a pause or a new configuration journals is not mistaken
    // for something the dispatch wrote.
    const std::string before = journalBytes();
    const std::vector<ContinuationAction> published = actions();
    // Counts only records that carry an action. A pause made during the read may add a record of
    // its own, which would upset a comparison of bytes but not this count.
    const auto actionRecords = [&] {
        const auto all = records();
        return std::ranges::count_if(all, [](const auto& record) { return record.action.has_value(); });
    };
    const auto recordedBefore = actionRecords();
    // The hold has to be in place before the dispatch is spawned, or the read would go through
    // before whileReading could run.
    if (silent.whileReading)
        world.holdNext(Stage::read);
    const auto dispatching = spawn(io, engine->dispatchDue(uuid(1)));
    drain(io);
    if (silent.whileReading) {
        silent.whileReading(*this);
        world.release(Stage::read);
        drain(io);
    }
    ASSERT_TRUE(dispatching->done);
    EXPECT_FALSE(dispatching->error);
    // Byte equality is asked only where nothing else could write between the two readings of the
    // journal.
    if (!silent.whileReading) {
        EXPECT_EQ(journalBytes(), before);
    }
    EXPECT_EQ(actionRecords(), recordedBefore);
    // Compares the whole published actions, so a counted failure or a changed date would show as
    // well.
    EXPECT_EQ(actions(), published);
    EXPECT_TRUE(world.deliveries.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Guards, DispatchSilenceTest,
    ::testing::Values(
        SilentCase{"Paused", [](DispatchFixture& f) { f.command(workerCommand::Pause{true}); }, nullptr},
        SilentCase{"Stopped", [](DispatchFixture& f) { f.command(workerCommand::Stop{}); }, nullptr},
        SilentCase{"ShutDown", [](DispatchFixture& f) { run(f.io, f.engine->shutdown()); }, nullptr},
        SilentCase{"PolicyUpdateOpen", [](DispatchFixture& f) { run(f.io, f.engine->policyUpdate(true)); },
                   nullptr},
        SilentCase{"AutomaticResumingOff",
                   [](DispatchFixture& f) {
                       // Starts from the current configuration, so that switching resuming off is
                       // the only change.
                       ContinuationConfiguration off = f.snapshot().configuration;
                       off.enabled = false;
                       f.command(workerCommand::Configure{off});
                   },
                   nullptr},
        SilentCase{"PolicyUpdateDuringRead", [](DispatchFixture&) {},
                   [](DispatchFixture& f) {
                       // Opened and closed again before the read returns. No update is open by
                       // then, yet the dispatch must still give up, so looking only at whether one
                       // is open at that moment would not be enough.
                       run(f.io, f.engine->policyUpdate(true));
                       run(f.io, f.engine->policyUpdate(false));
                   }},
        SilentCase{"PausedDuringRead", [](DispatchFixture&) {},
                   [](DispatchFixture& f) { f.command(workerCommand::Pause{true}); }}),
    [](const ::testing::TestParamInfo<SilentCase>& each) { return std::string(each.param.name); });

class DispatchTest : public DispatchFixture {};

// Workspaces made canonical by following the links given; it records what it was asked.
struct LinkedWorkspaces final : WorkspaceCanonicaliser {
    std::map<std::string, std::string> links;
    std::vector<std::vector<std::string>> asked;

    asio::awaitable<std::vector<std::string>> canonical(std::vector<std::string> workspaces) override {
        // Kept before the loop rewrites the entries, so that `asked` shows the paths as the engine
        // passed them.
        asked.push_back(workspaces);
        for (std::string& workspace : workspaces)
            if (const auto link = links.find(workspace); link != links.end())
                workspace = link->second;
        co_return workspaces;
    }
};

TEST_F(DispatchTest, AnUnknownIdChangesNothing) {
    journal().append(armed());
    begin();
    const std::string before = journalBytes();
    // No record has this ID, so the dispatch has nothing to act on and must leave the journal byte
    // for byte as it was.
    dispatch(uuid(99));
    EXPECT_EQ(journalBytes(), before);
}

// The busy-workspace check compares the forms the collaborator made canonical (off the strand),
// not the texts as written: a neighbour working through another spelling of the workspace holds
// the resume, one whose workspace is another folder does not.
TEST_F(DispatchTest, TheBusyWorkspaceCheckComparesTheWorkspacesMadeCanonical) {
    const struct {
        const char* name;
        std::string canonicalNeighbour;
        std::size_t deliveries;
    } cases[] = {{"the same folder", "/work/app", 0}, {"another folder", "/work/other", 1}};
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // Each round needs an empty journal, since the action of the round before has the same ID
        // and has already been dispatched.
        std::filesystem::remove_all(paths.root());
        world.deliveries.clear();
        const auto linked = std::make_shared<LinkedWorkspaces>();
        linked->links = {{"/work/link-to-app", example.canonicalNeighbour}};
        // Set before begin(), so that the engine started there works with this collaborator.
        workspaces = linked;
        const std::vector<std::vector<std::string>>& asked = linked->asked;
        journal().append(armed());
        begin();
        CodexThreadState neighbour{.id = ConversationRef::fromKey(otherChat)};
        neighbour.workspace = "/work/link-to-app";
        neighbour.phase = "running";
        world.add(neighbour);
        command(workerCommand::Discover{});
        dispatch();
        EXPECT_EQ(world.deliveries.size(), example.deliveries);
        ASSERT_FALSE(asked.empty());
        // The first request holds the dispatched chat's folder and then the neighbour's, both as
        // written, which shows that the link was resolved by the collaborator and not beforehand.
        EXPECT_EQ(asked.front(), (std::vector<std::string>{"/work/app", "/work/link-to-app"}));
        if (example.deliveries == 0) {
            EXPECT_EQ(published(uuid(1)).reason, "Another managed turn or chat owns this workspace");
        }
        // The world outlasts the round, so the neighbour is taken out before the next round adds
        // one with the same ID.
        std::erase_if(world.chats, [](const CodexThreadState& known) { return known.id.key() == otherChat; });
    }
}

TEST_F(DispatchTest, AnArmedResumeIsMarkedAndItsIntentIsJournaledBeforeTheSend) {
    journal().append(armed());
    begin();
    std::optional<ContinuationAction> journaledAtSend;
    // Runs as the message is handed over and reads the journal at that moment. Were the intent
    // written only after the send, the last record here would not yet be a dispatching one, and a
    // restart in between could send the message twice.
    world.onQueue = [&](const std::string&, const std::string&) {
        journaledAtSend = records().back().action;
    };
    clock.advance(1);
    dispatch();

    ASSERT_EQ(world.deliveries.size(), 1U);
    ASSERT_TRUE(journaledAtSend);
    EXPECT_EQ(journaledAtSend->state, ContinuationState::dispatching);
    EXPECT_EQ(journaledAtSend->reason, "Submission intent recorded before delivery");
    ASSERT_TRUE(journaledAtSend->attemptID);
    // The marker carries the attempt's ID on a line of its own, followed by the unchanged message.
    // The same text has to appear in the delivery, in the journaled intent and in the published
    // action.
    const std::string marked = "[CORVANE-DISPATCH:" + journaledAtSend->attemptID->text() + "]\nContinue.";
    EXPECT_EQ(world.deliveries.front().thread, chat);
    EXPECT_EQ(world.deliveries.front().message, marked);
    EXPECT_EQ(journaledAtSend->deliveryMessage, marked);
    EXPECT_EQ(journaledAtSend->submittedAt, clock.now());
    EXPECT_EQ(journaledAtSend->baselineTurn, "t-1");
    EXPECT_EQ(journaledAtSend->workspace, "/work/app");

    const ContinuationAction queued = published(uuid(1));
    EXPECT_EQ(queued.state, ContinuationState::queued);
    EXPECT_EQ(queued.reason, "Codex accepted delivery; waiting for matching turn evidence");
    EXPECT_EQ(queued.deliveryMessage, marked);
    EXPECT_EQ(queued.submittedAt, clock.now());
}

TEST_F(DispatchTest, OwnerSendsCursorChatsAndNativeSessionsGoPlain) {
    const std::string cursorChat = "cursor:cli:abcd:00000000-0000-4000-8000-0000000000c1";
    const std::string nativeChat =
        "agent:codex:cli:00000000-0000-4000-8000-0000000000a1:00000000-0000-4000-8000-0000000000b1";
    // Planned without a failure ID, as is the native send below, which makes both the owner's own
    // messages; only the Cursor action is an armed retry.
    ContinuationAction ownerSend = planned(1, chat);
    ownerSend.message = "Please go on";
    journal().append(ownerSend);
    journal().append(armed(2, cursorChat));
    ContinuationAction nativeSend = planned(3, nativeChat);
    nativeSend.message = "Please go on";
    journal().append(nativeSend);
    for (const std::string& id : {cursorChat, nativeChat}) {
        CodexThreadState other{.id = ConversationRef::fromKey(id)};
        other.failureID = "failure-1";
        other.failedAt = clock.now().advanced(-120);
        other.phase = "failed";
        // The number of chats grows with each one added, so every chat gets a folder of its own
        // and no workspace conflict gets in the way.
        other.workspace = "/work/" + std::to_string(world.chats.size());
        world.add(other);
    }
    start();
    ContinuationConfiguration configuration = snapshot().configuration;
    configuration.cursorRecoveryEnabled = true;
    command(workerCommand::Configure{configuration});
    // A locked desktop holds back no command-line chat. Each send is released before the next,
    // so that the concurrency limit of one lets it go.
    run(io, engine->setWorkInteractive(false));
    std::vector<std::string> reasons;
    for (const unsigned n : {2U, 3U}) {
        dispatch(uuid(n));
        reasons.push_back(published(uuid(n)).reason);
        command(workerCommand::ResolveContinuation{.id = uuid(n), .stopped = true});
    }
    // The remaining send goes to the kind of chat that a locked desktop does hold back, so the
    // desktop is unlocked first.
    run(io, engine->setWorkInteractive(true));
    dispatch(uuid(1));
    ASSERT_EQ(world.deliveries.size(), 3U);
    // Deliveries are in order of dispatch, which is actions 2, 3 and then 1, not the order in
    // which they were journaled.
    EXPECT_EQ(world.deliveries[0].message, "Continue.");
    EXPECT_EQ(world.deliveries[1].message, "Please go on");
    EXPECT_EQ(world.deliveries[2].message, "Please go on");
    EXPECT_THAT(reasons, ElementsAre("Cursor accepted delivery; waiting for matching turn evidence",
                                     "Codex accepted delivery; waiting for matching turn evidence"));
    // No marker was added, so there is no second text to record beside the message.
    for (const unsigned n : {1U, 2U, 3U})
        EXPECT_EQ(published(uuid(n)).deliveryMessage, std::nullopt);
}

TEST_F(DispatchTest, AJournalThatRefusesTheIntentStopsTheSend) {
    journal().append(armed());
    begin();
    // Broken only after the start, so that the engine comes up normally and the first write to
    // fail is the dispatch's own.
    breakJournal();
    const auto dispatching = spawn(io, engine->dispatchDue(uuid(1)));
    drain(io);
    ASSERT_TRUE(dispatching->done);
    // Unlike a refusal, a failed write ends the dispatch with an error, and the engine reports the
    // stop as the snapshot's issue.
    EXPECT_TRUE(dispatching->error);
    EXPECT_TRUE(world.deliveries.empty());
    const WorkerSnapshot stopped = snapshot();
    ASSERT_TRUE(stopped.issue);
    EXPECT_THAT(*stopped.issue, StartsWith("Continuation stopped because its journal could not be saved: "));
    // The move to dispatching could not be journaled, so it is not published either: what is shown
    // does not run ahead of what a restart would find.
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::pending);
}

TEST_F(DispatchTest, TheDeliveryFailureDecidesBetweenAnotherTryAndUncertain) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        ContinuationState state;
        std::string reason;
        bool sendMayRepeat; // submittedAt cleared and one more failure counted
    };
    // A send goes back to waiting only where the failure itself says that nothing was sent: codex
    // could not run, or the refusal is marked unsent. All the others become uncertain, a rejection
    // included, because trying again could deliver the message twice.
    const Case cases[] = {
        {"could not run", std::make_exception_ptr(CodexQueueError::couldNotRun("no such file")),
         ContinuationState::waiting, "Could not start codex: no such file", true},
        {"timed out", std::make_exception_ptr(CodexQueueError::timedOut()), ContinuationState::uncertain,
         "Codex did not confirm the queued message in time. Check the chat before sending again.", false},
        {"started, outcome unknown", std::make_exception_ptr(CodexQueueError::unconfirmed("log unreadable")),
         ContinuationState::uncertain,
         "Codex was started but whether it queued the message is unknown (log unreadable). Check the chat "
         "before sending again.",
         false},
        {"rejected", std::make_exception_ptr(CodexQueueError::rejected("thread is archived")),
         ContinuationState::uncertain, "thread is archived", false},
        {"other error", std::make_exception_ptr(std::runtime_error("broken pipe")),
         ContinuationState::uncertain, "Submission result is uncertain: broken pipe", false},
        {"refused before sending", std::make_exception_ptr(Refusal::unsent("Cursor runtime is unavailable")),
         ContinuationState::waiting, "Cursor runtime is unavailable", true},
        {"refused, nothing said about sending",
         std::make_exception_ptr(Refusal::unavailable("Cursor is busy")), ContinuationState::uncertain,
         "Submission result is uncertain: Cursor is busy", false},
    };
    unsigned n = 0;
    journal().append(armed(++n));
    begin();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        // The first action was journaled before begin(). Later ones are appended to the file
        // directly, so the engine is started again to pick them up.
        if (n > 1) {
            journal().append(armed(n));
            start();
            run(io, engine->setWorkInteractive(true));
        }
        world.queueFailure = each.failure;
        clock.advance(1);
        dispatch(uuid(n));
        const ContinuationAction action = published(uuid(n));
        EXPECT_EQ(action.state, each.state);
        EXPECT_EQ(action.reason, each.reason);
        EXPECT_EQ(action.submittedAt, each.sendMayRepeat ? std::nullopt : std::optional(clock.now()));
        EXPECT_EQ(action.failures, each.sendMayRepeat ? 1 : 0);
        // The attempt keeps its ID even where the send may be repeated and submittedAt is cleared.
        EXPECT_TRUE(action.attemptID);
        // Each action is closed before the next case, which uses the same chat and workspace; a
        // send left open would hold back the next one. A waiting action can be cancelled, while an
        // uncertain one is resolved by the owner's word.
        if (action.state == ContinuationState::waiting)
            command(workerCommand::Cancel{uuid(n)});
        else
            command(workerCommand::ResolveContinuation{.id = uuid(n), .stopped = true});
        ++n;
    }
}

TEST_F(DispatchTest, ASendWhoseToolCanNeverStartIsGivenUpAfterItsBound) {
    journal().append(armed());
    begin();
    std::size_t tries = 0;
    // Counts each handing over to the tool, including those that then fail, so a dispatch that
    // stops earlier does not add to it.
    world.onQueue = [&](const std::string&, const std::string&) { ++tries; };
    const auto attempts = [&](CodexQueueError failure, std::int64_t times) {
        world.queueFailure = std::make_exception_ptr(failure);
        for (std::int64_t attempt = 0; attempt < times; ++attempt) {
            clock.advance(120); // past the retry's back-off
            dispatch();
        }
    };
    // A failure that may pass is tried again for as long as it lasts, and it breaks the count.
    attempts(CodexQueueError::couldNotRun("Argument list too long", true),
             DueDispatch::lastingStartAttempts - 1);
    // Not marked as lasting, so it sets the run of lasting failures back to zero while still
    // counting as a failure.
    attempts(CodexQueueError::couldNotRun("Text file busy"), 1);
    attempts(CodexQueueError::couldNotRun("Argument list too long", true),
             DueDispatch::lastingStartAttempts - 1);
    ContinuationAction action = published(uuid(1));
    EXPECT_EQ(action.state, ContinuationState::waiting);
    // The bound is 3, as the reason below spells out: 2 lasting, 1 passing and 2 lasting failures
    // make 5. Without the break, the fourth dispatch would have been the third lasting failure and
    // ended the action there.
    EXPECT_EQ(action.failures, 2 * DueDispatch::lastingStartAttempts - 1);

    // The third lasting failure in a row reaches the bound.
    attempts(CodexQueueError::couldNotRun("Argument list too long", true), 1);
    action = published(uuid(1));
    EXPECT_EQ(action.state, ContinuationState::cancelled);
    EXPECT_EQ(action.reason,
              "Codex could not be started for this message 3 times (Argument list too long), so "
              "it was not sent and is not tried again");
    EXPECT_EQ(action.submittedAt, std::nullopt);
    // Given up, it is not handed to the tool again.
    EXPECT_EQ(tries, static_cast<std::size_t>(2 * DueDispatch::lastingStartAttempts));
    // An hour is far beyond the 120 seconds that were enough for each earlier try, so it is the
    // cancelled state that stops this dispatch and not a back-off.
    clock.advance(3600);
    dispatch();
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::cancelled);
    EXPECT_EQ(tries, static_cast<std::size_t>(2 * DueDispatch::lastingStartAttempts));
}

TEST_F(DispatchTest, AFailedSendOfARetryThatResumingNoLongerCoversIsHeld) {
    journal().append(armed());
    begin();
    world.queueFailure = std::make_exception_ptr(CodexQueueError::couldNotRun("no such file"));
    // Held at the queue stage, the dispatch has passed its earlier checks, so switching resuming
    // off can no longer prevent the attempt and only affects how its failure is recorded.
    world.holdNext(Stage::queue);
    const auto dispatching = spawn(io, engine->dispatchDue(uuid(1)));
    drain(io);
    ASSERT_TRUE(world.waiting(Stage::queue));
    ContinuationConfiguration off = snapshot().configuration;
    off.enabled = false;
    command(workerCommand::Configure{off});
    world.release(Stage::queue);
    drain(io);
    ASSERT_TRUE(dispatching->done);
    const ContinuationAction held = published(uuid(1));
    EXPECT_EQ(held.state, ContinuationState::waiting);
    // The same failure would otherwise read \"Could not start codex: no such file\" and count
    // once. As resuming no longer covers the retry, it is held with neither, and submittedAt is
    // cleared because nothing was sent.
    EXPECT_EQ(held.reason, "Automatic resuming is off; retry held");
    EXPECT_EQ(held.submittedAt, std::nullopt);
    EXPECT_EQ(held.failures, 0);
}

TEST_F(DispatchTest, AnActionCancelledWhileAdmissionWaitsStaysCancelled) {
    admitting = true;
    ContinuationAction accountGone = armed(1);
    accountGone.accountContextID = uuid(40); // admission names none: the account check refuses it
    journal().append(accountGone);
    journal().append(armed(2, otherChat)); // its admission fails
    // Copies the failed chat with its failure ID, so that the second action matches its own chat
    // as the first one does.
    CodexThreadState twin = conversation();
    twin.id = ConversationRef::fromKey(otherChat);
    world.add(twin);
    begin();
    // Two ways to be refused once admission answers: the account check after a successful answer,
    // and the failure of the admission itself. Either would normally set the action to waiting and
    // count a failure.
    const std::pair<Uuid, std::exception_ptr> cases[] = {
        {uuid(1), nullptr},
        {uuid(2), std::make_exception_ptr(Refusal::unavailable("The account is at its cap"))},
    };
    for (const auto& [id, failure] : cases) {
        SCOPED_TRACE(id.text());
        world.admitFailure = failure;
        world.holdNext(Stage::admit);
        const auto dispatching = spawn(io, engine->dispatchDue(id));
        drain(io);
        ASSERT_TRUE(world.waiting(Stage::admit));
        // Cancelled while the dispatch is suspended, so the dispatch goes on with a copy that is
        // out of date and must not write its refusal over the owner's decision.
        command(workerCommand::Cancel{id});
        world.release(Stage::admit);
        drain(io);
        ASSERT_TRUE(dispatching->done);
        EXPECT_EQ(published(id).state, ContinuationState::cancelled);
        EXPECT_EQ(published(id).reason, "Cancelled by owner");
        EXPECT_EQ(published(id).failures, 0);
    }
}

// What a dispatch runs is resolved once, as it reads the chat: every later step, the read and
// admission after the opening included, is given that very program.
TEST_F(DispatchTest, EveryStepOfADispatchRunsTheProgramResolvedAsItBegan) {
    // Opening and admission are both switched on so that the dispatch goes through every stage.
    // The admitted account stays the same throughout, as a change would end the dispatch after the
    // opening.
    preparing = true;
    admitting = true;
    world.admitted = uuid(40);
    journal().append(armed());
    begin();
    dispatch();
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::queued);
    // One resolution serves the whole dispatch; a second one would raise this count and show up as
    // another program name in the list below.
    EXPECT_EQ(world.programs, 1);
    using Run = std::pair<Stage, std::string>;
    const std::string first = "program 1";
    // The read and the admission appear twice, before and after the opening, and the message is
    // queued only after the second round.
    EXPECT_THAT(world.programsRun,
                ElementsAre(Run{Stage::read, first}, Run{Stage::admit, first}, Run{Stage::prepare, first},
                            Run{Stage::read, first}, Run{Stage::admit, first}, Run{Stage::queue, first}));
}

TEST_F(DispatchTest, TheAccountLimitCountsOnlySendsThatMayRunOnThatAccount) {
    admitting = true;
    world.admitted = uuid(40); // an account the router does not know: room for one send
    journal().append(armed());
    ContinuationAction elsewhere = submitted(2, otherChat, ContinuationState::queued, 10);
    // Kept out of /work/app so that this send cannot hold back the first one through the workspace
    // check.
    elsewhere.workspace = "/work/elsewhere";
    elsewhere.accountContextID = uuid(41);
    journal().append(elsewhere);
    begin();
    // With room for 3 sends in general, the one in flight on account uuid(41) does not use up the
    // limit, and the first send depends on its own account's room.
    run(io, routing->command(routingCommand::Configure{{.maximumConcurrentTasks = 3}}));
    dispatch();
    EXPECT_EQ(published(uuid(1)).state, ContinuationState::queued);
    EXPECT_EQ(published(uuid(1)).accountContextID, uuid(40));
    // The admission's answer goes with the message, which is not admitted again.
    ASSERT_EQ(world.deliveries.size(), 1u);
    EXPECT_EQ(world.deliveries[0].admitted, uuid(40));

    // With that send still running, the next one on the account waits, every time.
    journal().append(armed(3, otherChat));
    CodexThreadState twin = conversation();
    twin.id = ConversationRef::fromKey(otherChat);
    // Moves the copy away from /work/app, where the first send is still in flight, so that the
    // workspace check does not refuse the third action before the limit is reached.
    twin.workspace = "/work/elsewhere";
    world.add(twin);
    // This send is in the same chat and folder as the third action, so it is settled first and
    // only the limit remains in the way.
    command(workerCommand::ResolveContinuation{.id = uuid(2), .stopped = true});
    // The third action was appended to the file behind the running engine, which learns of it by
    // starting again.
    start();
    run(io, engine->setWorkInteractive(true));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Goes past the retry time set by the attempt before, so the second refusal comes from the
        // limit being checked anew.
        clock.advance(60);
        dispatch(uuid(3));
        EXPECT_EQ(published(uuid(3)).reason, "Managed concurrency limit reached");
        // Each refusal counts one more failure, 1 and then 2, so waiting for room lengthens the
        // count but does not end the action.
        EXPECT_EQ(published(uuid(3)).failures, attempt);
    }
}

} // namespace
} // namespace corvane::testing::dispatchDueTests
