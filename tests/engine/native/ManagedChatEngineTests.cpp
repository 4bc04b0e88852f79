// The managed chat engine with the real routing engine on a temporary journal, a scripted work
// queue and scripted chat reads: which chats get records, which request is captured, and the road
// from a chat stopped at a usage limit to an adopted recovery task.
#include "engine/native/ManagedChatEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <gtest/gtest.h>

namespace corvane::managedChatEngineTests {
namespace {

using testing::run;
using testing::uuid;

// The work queue as the engine sees it: tasks by id, the chats it owns and what was adopted.
class ScriptedQueue final : public ManagedChatWorkQueue {
public:
    // The arguments of one adopt call as the engine passed them, kept apart from items, so a test
    // can check what was asked for even after the stored task has moved on.
    struct Adoption {
        WorkItem task;
        std::string sourceKey;
        WorkCheckpoint checkpoint;
    };

    // Hands out a copy, so a change to a queued task, such as marking it completed, has to be made
    // in items to be seen by the next call. An unknown id gives nullopt.
    asio::awaitable<std::optional<WorkItem>> item(Uuid id) override {
        const auto found = items.find(id);
        co_return found == items.end() ? std::nullopt : std::optional(found->second);
    }
    // Looks through the stored tasks, not the adoption log. A key is known only once adopt has
    // stored its task, and a refused adoption leaves no trace here.
    asio::awaitable<bool> hasSource(std::string sourceKey) override {
        co_return std::ranges::any_of(items,
                                      [&](const auto& entry) { return entry.second.sourceKey == sourceKey; });
    }
    asio::awaitable<std::unordered_set<ConversationRef>> ownedThreads() override { co_return owned; }
    asio::awaitable<void> adopt(WorkItem task, std::string sourceKey, WorkCheckpoint checkpoint,
                                ContinuationConfiguration) override {
        // Thrown before anything is written, so a refused adoption leaves both adoptions and items
        // as they were.
        if (refuseAdoption)
            throw Refusal::invalid("Managed task identity changed");
        // Logged before the two assignments below, so the log shows the task exactly as it
        // arrived, without the source key and managed flag that the queue sets itself.
        adoptions.push_back({task, sourceKey, checkpoint});
        task.sourceKey = sourceKey;
        task.autoManaged = true;
        // Adopting the same id again replaces the stored task, while adoptions still grows by one.
        // That is why the tests count adoptions, not items, to detect a repeated adoption.
        items.insert_or_assign(task.id, task);
        co_return;
    }

    std::map<Uuid, WorkItem> items;
    std::unordered_set<ConversationRef> owned; // in their equivalence forms
    std::vector<Adoption> adoptions;
    bool refuseAdoption = false;
};

// The chats as the engine sees them: every read answers `state`; enrolling a chat records it with
// its workspace, and the queue owns it from then on.
class ScriptedChats final : public ManagedChats {
public:
    ScriptedChats(const CodexWorkState& state, ScriptedQueue& queue)
        : state_(state)
        , queue_(queue) {}

    // Copies the state at the time of the call, so a test changes the next answer by editing the
    // fixture's state. The count lets a test prove that no chat was read at all.
    asio::awaitable<CodexWorkState> read(ConversationRef, ContinuationConfiguration) override {
        ++reads;
        co_return state_;
    }
    asio::awaitable<void> enroll(ConversationRef thread, std::string workspace) override {
        enrolled.emplace_back(thread.key(), std::move(workspace));
        // The set must hold the equivalence form, not the spelling given, or a chat listed later
        // under another spelling of the same id would look unowned.
        queue_.owned.insert(thread.equivalenceForm());
        co_return;
    }

    std::vector<std::pair<std::string, std::string>> enrolled;
    int reads = 0;

private:
    // A reference, not a copy: the fixture's later edits and whole assignments to its state reach
    // the engine without building new scripted chats.
    const CodexWorkState& state_;
    ScriptedQueue& queue_;
};

// Joins the managed chat engine to the routing fixture. The queue and the chat reads are scripted,
// while records go through the real routing engine, so record() reads back what a pass really
// stored.
class ManagedChatEngineTest : public testing::RoutingEngineFixture {
public:
    const std::string workspace = base + "/workspace";
    const std::string chatID = "019a7c1e-0000-7000-8000-0000000000c1";
    std::shared_ptr<ScriptedQueue> queue = std::make_shared<ScriptedQueue>();
    // What the chat's reader answers: failed at a usage limit after the user's request.
    CodexWorkState state;
    // Must stay declared below state and queue. Members are initialised in declaration order, and
    // this initialiser binds to the one and dereferences the other.
    std::shared_ptr<ScriptedChats> scripted = std::make_shared<ScriptedChats>(state, *queue);
    std::unique_ptr<ManagedChatEngine> managed;

    ManagedChatEngineTest() {
        std::filesystem::create_directories(workspace);
        state.thread = chat();
        // Together with the failed phase below, this makes the default state a recoverable one.
        // Tests that expect no recovery have to change something first.
        state.thread.failureID = "failure-1";
        state.thread.messages = {message("turn-1", "Fix the parser")};
        state.workspace = workspace;
        state.phase = CodexWorkState::Phase::failed;
    }

    static CodexObservedMessage message(std::string turn, std::string text) {
        return CodexObservedMessage{
            .turn = std::move(turn), .text = std::move(text), .startedAt = std::nullopt};
    }

    // The chat as the chat list gives it: no failure id and no messages. Those are only in state,
    // so the engine can learn of the request and the failure only by reading the chat.
    CodexThreadState chat() const {
        return CodexThreadState{.id = ConversationRef::fromKey(chatID),
                                .name = "Parser",
                                .workspace = workspace,
                                .accountContextID = uuid(1)};
    }

    // With approved false the acceptance criteria and checks stay unset, which leaves a project
    // that manages chats but has nothing to hold a recovery task to.
    ProjectRoutingPolicy project(bool approved = true) const {
        ProjectRoutingPolicy policy = ProjectRoutingPolicy::make(uuid(20), "Compiler", workspace,
                                                                 std::nullopt, {}, platform::canonicalPath);
        policy.autoManageChats = true;
        if (approved) {
            policy.automaticAcceptance = std::vector<std::string>{"Parser tests pass"};
            policy.automaticChecks = std::vector<std::string>{"make test"};
            policy.automaticRequiresGUI = false;
        }
        return policy;
    }

    void startEngine(std::vector<ProjectRoutingPolicy> projects) {
        RoutingSnapshot routing{.accounts = {account(1)}, .projects = std::move(projects)};
        // Adoption is expected to happen in these tests, so the engine must not be left merely
        // observing. The snapshot has to be planted before the start, which loads it from the
        // journal.
        routing.configuration.observeOnly = false;
        plant(routing);
        startManaged();
    }

    void startManaged() {
        start();
        managed = std::make_unique<ManagedChatEngine>(io.get_executor(), *engine, queue, scripted,
                                                      testing::borrowedFacilities(clock, idSource));
    }

    // One full observation round, run to its end before returning, so the assertions after it see
    // finished records and adoptions.
    void pass(std::vector<CodexThreadState> chats, std::vector<ContinuationAction> actions = {}) {
        run(io, managed->observe(std::move(chats), ContinuationConfiguration{}, std::move(actions)));
    }

    std::optional<ManagedChatRecord> record(const Uuid& projectID = uuid(20)) {
        return run(io, engine->managedRecord(ConversationRef::fromKey(chatID), projectID));
    }
};

// Follows one chat through three passes: the first adopts its request, the second changes nothing
// but the status, and the third adopts a new request once the first task is done.
TEST_F(ManagedChatEngineTest, AChatStoppedAtALimitBecomesAnAdoptedRecoveryTask) {
    startEngine({project()});
    pass({chat()});

    const std::optional<ManagedChatRecord> linked = record();
    ASSERT_TRUE(linked);
    // The record is keyed by project and chat together, so its id is the project id's text, a
    // colon and the chat id.
    EXPECT_EQ(linked->id, uuid(20).text() + ":" + chatID);
    EXPECT_EQ(linked->reason, "Existing request linked to a continuous task");
    EXPECT_EQ(linked->goal, "Fix the parser");
    EXPECT_EQ(linked->goalTurn, "turn-1");
    EXPECT_EQ(scripted->enrolled, (std::vector<std::pair<std::string, std::string>>{{chatID, workspace}}));
    ASSERT_EQ(queue->adoptions.size(), 1u);
    const ScriptedQueue::Adoption& adopted = queue->adoptions[0];
    EXPECT_EQ(adopted.task.id, linked->taskID);
    EXPECT_EQ(adopted.task.instructions, "Fix the parser");
    EXPECT_EQ(adopted.task.title, "Parser");
    EXPECT_EQ(adopted.task.thread.key(), chatID);
    EXPECT_EQ(adopted.task.acceptanceCriteria, std::vector<std::string>{"Parser tests pass"});
    ASSERT_EQ(adopted.task.checks.size(), 1u);
    EXPECT_EQ(adopted.task.checks[0].name, "make test");
    EXPECT_EQ(adopted.task.checks[0].kind, WorkCheck::Kind::command);
    EXPECT_EQ(adopted.task.routing, (TaskRouting{.projectID = uuid(20), .preferredProduct = std::nullopt}));
    EXPECT_EQ(adopted.task.dataAccountIDs, std::vector{uuid(1)});
    // The source key adds the turn to the record id, so each request of a chat has its own key:
    // here it ends in ":turn-1", and the later request's ends in ":turn-2".
    EXPECT_EQ(adopted.sourceKey, linked->id + ":turn-1");
    EXPECT_EQ(adopted.checkpoint.remaining, "Fix the parser");
    EXPECT_EQ(adopted.checkpoint.blockers, "Usage limit in the source chat");

    // The read still reports failure-1 for turn-1, yet the request must not be adopted twice nor
    // the chat enrolled again. Only the reason changes, now telling the state of the queued task.
    pass({chat()});
    EXPECT_EQ(record()->reason, "Queued: Approved backlog item");
    EXPECT_EQ(queue->adoptions.size(), 1u);
    EXPECT_EQ(scripted->enrolled.size(), 1u);

    // The task completes and the user asks something new: the record moves on to that request.
    queue->items.at(*linked->taskID).state = WorkState::completed;
    state.thread.messages.push_back(message("turn-2", "Now the lexer"));
    // A new failure id comes with the new message, because the stop at a limit after turn-2 is
    // another event than the one already recovered.
    state.thread.failureID = "failure-2";
    pass({chat()});
    ASSERT_EQ(queue->adoptions.size(), 2u);
    EXPECT_EQ(queue->adoptions[1].task.instructions, "Now the lexer");
    EXPECT_EQ(queue->adoptions[1].sourceKey, linked->id + ":turn-2");
    // The linked copy was taken after the first pass, so it still holds the first task's id to
    // compare with. The new request gets a task of its own.
    EXPECT_NE(record()->taskID, linked->taskID);
}

TEST_F(ManagedChatEngineTest, AChatTheQueueOwnsInAnotherSpellingIsNotEnrolledAgain) {
    // The queue owns the chat under the composed spelling of its id; the chat list gives the
    // decomposed one. They name one chat, so the recovery task is adopted without a new enrolment.
    queue->owned = {ConversationRef::fromKey("caf\u00E9")};
    // The same word in two encodings: the queue has é as the single code point U+00E9, the chat
    // has e followed by the combining accent U+0301. A plain comparison of bytes would call them
    // different chats.
    state.thread.id = ConversationRef::fromKey("cafe\u0301");
    startEngine({project()});
    pass({state.thread});

    EXPECT_TRUE(scripted->enrolled.empty());
    ASSERT_EQ(queue->adoptions.size(), 1u);
    // Equivalence only decides ownership. The task keeps the spelling that the chat list gave.
    EXPECT_EQ(queue->adoptions[0].task.thread.key(), "cafe\u0301");
}

TEST_F(ManagedChatEngineTest, TheStatusSaysWhyNothingIsRecovered) {
    ContinuationAction cancelled;
    cancelled.thread = ConversationRef::fromKey(chatID);
    // Matches the failure id in state, so the cancellation applies to the very failure that the
    // pass reads.
    cancelled.failureID = "failure-1";
    cancelled.state = ContinuationState::cancelled;
    ProjectRoutingPolicy unmanaged = project();
    unmanaged.autoManageChats = false;
    CodexWorkState running = state;
    running.phase = CodexWorkState::Phase::running;
    // Each row differs from the recoverable default in one respect, so the expected reason can be
    // put down to that respect alone.
    const struct {
        const char* name;
        ProjectRoutingPolicy project;
        CodexWorkState read;
        std::vector<ContinuationAction> actions;
        std::string reason;
    } cases[] = {
        {"a cancelled recovery",
         project(),
         state,
         {cancelled},
         "The owner cancelled recovery for this failure"},
        {"management off", unmanaged, state, {}, "Observed; chat management is off"},
        {"no approved checks",
         project(false),
         state,
         {},
         "Set approved recovery criteria and checks in the project rule"},
        {"no failure",
         project(),
         running,
         {},
         "Waiting for an explicit usage-limit failure; no new work inferred"},
    };
    for (const auto& statusCase : cases) {
        // The old engine goes before its journal is deleted and a new one is planted, so no record
        // from the previous case can satisfy this one.
        engine.reset();
        std::filesystem::remove(journalPath);
        state = statusCase.read;
        startEngine({statusCase.project});
        pass({chat()}, statusCase.actions);
        ASSERT_TRUE(record()) << statusCase.name;
        EXPECT_EQ(record()->reason, statusCase.reason) << statusCase.name;
        // The queue is shared by all the cases, so this also shows that no earlier case adopted
        // anything.
        EXPECT_TRUE(queue->adoptions.empty()) << statusCase.name;
    }
}

TEST_F(ManagedChatEngineTest, OnlyTheUsersOwnNewestRequestIsCaptured) {
    ProjectRoutingPolicy unmanaged = project();
    // With management off a pass still records the goal but adopts nothing, so the same chat can
    // be observed again and again with different messages.
    unmanaged.autoManageChats = false;
    startEngine({unmanaged});
    for (const std::string& later :
         {std::string("continue"), std::string("Resume."), std::string("CONTINUE."), std::string(" \n "),
          std::string("Corvane approved task: more"), std::string("Go on [CORVANE-DISPATCH:1234]"),
          std::string(16'001, 'x')}) {
        // Both messages are replaced each time, so turn-1 is the newest real request in every case
        // and turn-2 is the one to be passed over. The spaces and line break around turn-1 must
        // survive in the goal.
        state.thread.messages = {message("turn-1", "  Fix the parser\n"), message("turn-2", later)};
        pass({chat()});
        EXPECT_EQ(record()->goal, "  Fix the parser\n") << later.substr(0, 40);
        EXPECT_EQ(record()->goalTurn, "turn-1");
    }
    // The limit is inclusive: 16,000 characters are captured here, while the 16,001 of the last
    // case above were passed over. That oversized turn-2 is still in the list.
    state.thread.messages.push_back(message("turn-3", std::string(16'000, 'y')));
    pass({chat()});
    EXPECT_EQ(record()->goalTurn, "turn-3");
}

TEST_F(ManagedChatEngineTest, IneligibleChatsGetNoRecord) {
    startEngine({project()});
    // Starts from a chat that would get a record and changes one property, so each case below is
    // turned away for that property only.
    const auto changed = [this](const std::function<void(CodexThreadState&)>& change) {
        CodexThreadState observed = chat();
        change(observed);
        return observed;
    };
    const struct {
        const char* name;
        CodexThreadState chat;
    } cases[] = {
        {"a native session", changed([](CodexThreadState& c) {
             c.id = ConversationRef::fromKey("agent:claudeCode:cli:00000000-0000-0000-0000-000000000001:"
                                             "00000000-0000-0000-0000-000000000002");
         })},
        {"a qualification", changed([](CodexThreadState& c) { c.isQualification = true; })},
        {"archived", changed([](CodexThreadState& c) { c.archived = true; })},
        {"closed to new work", changed([](CodexThreadState& c) { c.availableForNewWork = false; })},
        {"another workspace", changed([this](CodexThreadState& c) { c.workspace = base; })},
        {"an unknown account", changed([](CodexThreadState& c) { c.accountContextID = uuid(9); })},
    };
    for (const auto& chatCase : cases) {
        pass({chatCase.chat});
        // Asked by the case's own id, not through record(), because the native session has another
        // id than the fixture's chat.
        EXPECT_FALSE(run(io, engine->managedRecord(chatCase.chat.id, uuid(20)))) << chatCase.name;
    }
    // Eligibility is settled from the chat list alone: none of the six chats was ever read.
    EXPECT_EQ(scripted->reads, 0);
}

TEST_F(ManagedChatEngineTest, ARefusedAdoptionHoldsTheRecordWithItsTaskID) {
    startEngine({project()});
    queue->refuseAdoption = true;
    pass({chat()});
    const std::optional<ManagedChatRecord> held = record();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->reason, "Held: Managed task identity changed");
    // The task id is stored although the adoption failed. Without it the next pass would have to
    // make a new id, and a retry could leave two tasks for one request.
    ASSERT_TRUE(held->taskID);
    queue->refuseAdoption = false;
    pass({chat()});
    ASSERT_EQ(queue->adoptions.size(), 1u);
    EXPECT_EQ(queue->adoptions[0].task.id, held->taskID) << "the task id on record is reused";
}

TEST_F(ManagedChatEngineTest, ARoutingIssueEndsThePassBeforeAnyChat) {
    startEngine({project()});
    // A folder in the journal's place fails the next store, which holds the routing engine.
    std::filesystem::remove(journalPath);
    std::filesystem::create_directories(journalPath / "in-the-way");
    // A record for a different chat, so the missing record at the end of the test can only speak
    // for the observed chat, not for this failed store.
    const ManagedChatRecord other{.id = "other",
                                  .projectID = uuid(20),
                                  .accountID = uuid(1),
                                  .thread = ConversationRef::fromKey("other"),
                                  .name = "Other",
                                  .observedAt = clock.now()};
    EXPECT_NE(failureOf(engine->recordManagedChat(other)), "");
    ASSERT_TRUE(snapshot().issue);
    // The project is still loaded, so the pass below finds nothing because of the issue, not for
    // want of a rule that covers the chat.
    ASSERT_EQ(snapshot().projects.size(), 1u);

    pass({chat()});
    EXPECT_EQ(scripted->reads, 0);
    EXPECT_FALSE(record());
}

} // namespace
} // namespace corvane::managedChatEngineTests
