/*
 * Drives the continuation engine with owner sends and schedules and checks what it refuses, what
 * it reads and what it records. A test fills the scripted world, and where needed the journal,
 * before start(), then issues commands and inspects the outcome. The world's reads and scans show
 * how far a request got: a chat key leads straight to a read, a name needs a scan first, and a
 * malformed request reaches neither. Accepted requests become actions, which the tests look up in
 * the published list and in the journal records.
 */
#include "domain/json/Codec.hpp"
#include "domain/text/Text.hpp"
#include "domain/worker/HistoryBound.hpp"
#include "tests/engine/continuation/ContinuationEngineFixture.hpp"

#include <algorithm>
#include <gmock/gmock.h>
#include <iterator>
#include <map>
#include <set>

namespace corvane::testing::ownerSendTests {
namespace {

using ::testing::ElementsAre;

// Written in lower case and containing hex letters, so that text::uppercased(chat) gives a
// different string for the same UUID.
const std::string chat = "019a0000-0000-7000-8000-00000000000a";
// One text covers a blank chat, a blank message and stopped work. The part before the colon is the
// refusal's kind; a plain runtime_error comes back from refusal() without such a prefix.
const std::string enterChat = "invalid: Enter a chat and message, and resume background work first";
const std::string useID = "invalid: Use a chat ID; that name is missing or ambiguous";

class OwnerSendTest : public ContinuationEngineFixture {
public:
    WorkerCommand send(std::string thread, std::string message = "Please go on") {
        return workerCommand::Send{.thread = ChatDesignation(std::move(thread)),
                                   .message = std::move(message)};
    }
    // The action the last send recorded.
    ContinuationAction newest() { return actions().front(); }
};

TEST_F(OwnerSendTest, BlankRequestsAndStoppedWorkAreRefusedBeforeAnythingIsRead) {
    // The chat exists, so a missing chat cannot be the cause of the refusals below.
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    EXPECT_EQ(refusal(send(" \n\t", "Hi")), enterChat);
    EXPECT_EQ(refusal(send(chat, "\u2003\n")), enterChat); // an em space is white space too
    // Stop comes after the blank cases, so that those were refused for their blankness while work
    // was still running.
    command(workerCommand::Stop{});
    EXPECT_EQ(refusal(send(chat)), enterChat);
    EXPECT_EQ(
        refusal(workerCommand::Schedule{.thread = ChatDesignation(chat), .message = "Hi", .minutes = 5}),
        enterChat);
    EXPECT_TRUE(world.reads.empty());
    EXPECT_EQ(world.scans, 0);
    EXPECT_TRUE(actions().empty());
}

TEST_F(OwnerSendTest, AKeyOfNoKnownFormIsRefusedBeforeAnyBackendIsAsked) {
    // Compared with the accepted forms in KeysAreReadAndRecordedInTheirStoredForm, the first two
    // keys differ by an upper-case AGENT or CLI and the third lacks its second part. Case is
    // therefore forgiven in the UUID parts but not in the words around them.
    const std::string reservation = "0b0b0b0b-0000-4000-8000-0000000000b1";
    // Each of these is named like a chat in the scan, so that only the key's form refuses it.
    const std::string notKeys[] = {"AGENT:claudeCode:cli:" + reservation + ":" + reservation,
                                   "cursor:CLI:abcd:" + reservation, "codex-context:" + reservation};
    for (const std::string& text : notKeys) {
        CodexThreadState named{.id = ConversationRef::fromKey("named-" + std::to_string(world.chats.size()))};
        named.name = text;
        world.add(named);
    }
    start();
    for (const std::string& text : notKeys) {
        SCOPED_TRACE(text);
        EXPECT_EQ(refusal(send(text)), "invalid: " + std::string(ConversationRef::unknownForm));
        EXPECT_EQ(
            refusal(workerCommand::Schedule{.thread = ChatDesignation(text), .message = "Hi", .minutes = 5}),
            "invalid: " + std::string(ConversationRef::unknownForm));
    }
    EXPECT_EQ(world.scans, 0);
    EXPECT_TRUE(world.reads.empty());
    EXPECT_TRUE(world.deliveries.empty());
    EXPECT_TRUE(actions().empty());
}

TEST_F(OwnerSendTest, ANameMustNameExactlyOneChat) {
    CodexThreadState named{.id = ConversationRef::fromKey("Chat-Mixed-Case-Id")};
    named.name = "Refactor";
    world.add(named);
    CodexThreadState twinA{.id = ConversationRef::fromKey("chat-b")};
    twinA.name = "Twin";
    world.add(twinA);
    CodexThreadState twinB{.id = ConversationRef::fromKey("chat-c")};
    twinB.name = "Twin";
    world.add(twinB);
    start();
    // Twin matches two chats, refactor differs from Refactor in case alone, and Nothing matches
    // none. All three get the same refusal, so a caller cannot tell missing from ambiguous.
    for (const char* name : {"Twin", "refactor", "Nothing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(refusal(send(name)), useID);
    }
    EXPECT_TRUE(world.reads.empty());

    // White space around both the name and the message is dropped before use: the padded name
    // still finds its chat, and the message is recorded as "Keep going".
    command(send("  Refactor  ", "  Keep going \n"));
    EXPECT_THAT(world.reads, ElementsAre("Chat-Mixed-Case-Id")); // the id exactly as the scan gave it
    EXPECT_EQ(newest().thread.key(), "Chat-Mixed-Case-Id");
    EXPECT_EQ(newest().message, "Keep going");
    EXPECT_EQ(newest().name, "Refactor");
}

TEST_F(OwnerSendTest, KeysAreReadAndRecordedInTheirStoredForm) {
    const std::string account = "0A0A0A0A-0000-4000-8000-0000000000A1";
    const std::string reservation = "0B0B0B0B-0000-4000-8000-0000000000B1";
    struct Case {
        std::string given;
        std::string stored;
    };
    // Only the UUID parts are lowered; claudeCode keeps its capital letter and abcd stays as
    // given.
    const Case cases[] = {
        {text::uppercased(chat), chat},
        {"agent:claudeCode:cli:" + account + ":" + reservation,
         "agent:claudeCode:cli:" + text::lowercased(account) + ":" + text::lowercased(reservation)},
        {"codex-context:" + account + ":" + text::uppercased(chat),
         "codex-context:" + text::lowercased(account) + ":" + chat},
        {"cursor:cli:abcd:" + reservation, "cursor:cli:abcd:" + text::lowercased(reservation)},
    };
    // The world holds the stored forms alone, so a read under the given spelling would not find
    // its chat.
    for (const Case& each : cases)
        world.add(CodexThreadState{.id = ConversationRef::fromKey(each.stored)});
    // A chat whose name is a UUID is never looked up by that name.
    CodexThreadState uuidNamed{.id = ConversationRef::fromKey("chat-with-uuid-name")};
    uuidNamed.name = text::uppercased(chat);
    world.add(uuidNamed);
    start();
    for (const Case& each : cases) {
        SCOPED_TRACE(each.given);
        // Cleared on each pass so that ElementsAre sees the read of this send and not those of
        // earlier cases.
        world.reads.clear();
        command(send(each.given));
        EXPECT_THAT(world.reads, ElementsAre(each.stored));
        EXPECT_EQ(newest().thread.key(), each.stored);
    }
    EXPECT_EQ(world.scans, 0);
}

TEST_F(OwnerSendTest, TheNewActionReplacesOnlyTheChatsUnsentActions) {
    CodexThreadState conversation{.id = ConversationRef::fromKey(chat)};
    conversation.name = "Refactor";
    conversation.workspace = "/work/app";
    conversation.accountContextID = uuid(40);
    world.add(conversation);
    // Actions 1 and 2 are the chat's unsent ones and should be cancelled. They are journaled
    // before start() so that the engine begins with them already recorded.
    journal().append(planned(1, chat));
    journal().append(planned(2, chat, ContinuationState::waiting, "f-2"));
    // The pre-increment numbers the four submitted actions 11 to 14, which are the ids checked
    // among the kept ones below.
    unsigned n = 10;
    for (const ContinuationState state : {ContinuationState::dispatching, ContinuationState::queued,
                                          ContinuationState::resumed, ContinuationState::uncertain}) {
        journal().append(submitted(++n, chat, state, 5));
    }
    journal().append(planned(3, "019a0000-0000-7000-8000-00000000000b"));
    // An action recorded under another form of the key is not the same chat's.
    journal().append(planned(4, text::uppercased(chat)));
    start();
    std::map<Uuid, ContinuationAction> before;
    for (const ContinuationAction& action : actions())
        before[action.id] = action;

    // Moves time on so that a cancelled action's date can equal clock.now() only if this command
    // set it.
    clock.advance(1);
    command(
        workerCommand::Schedule{.thread = ChatDesignation(chat), .message = "Deploy it", .minutes = 1440});
    for (const unsigned replaced : {1U, 2U}) {
        const ContinuationAction action = published(uuid(replaced));
        EXPECT_EQ(action.state, ContinuationState::cancelled);
        EXPECT_EQ(action.reason, "Replaced by an owner-requested send or timer");
        EXPECT_EQ(action.date, clock.now());
    }
    for (const unsigned kept : {3U, 4U, 11U, 12U, 13U, 14U})
        EXPECT_EQ(published(uuid(kept)), before[uuid(kept)]);

    const ContinuationAction fresh = newest();
    EXPECT_EQ(fresh.thread.key(), chat);
    EXPECT_EQ(fresh.name, "Refactor");
    EXPECT_EQ(fresh.message, "Deploy it");
    EXPECT_EQ(fresh.state, ContinuationState::pending);
    EXPECT_EQ(fresh.reason, "Scheduled");
    // 1440 minutes times 60 is 86400 seconds, counted from the moment of the command.
    EXPECT_EQ(fresh.due, clock.now().advanced(86400));
    EXPECT_EQ(fresh.date, clock.now());
    EXPECT_EQ(fresh.workspace, "/work/app");
    EXPECT_EQ(fresh.accountContextID, uuid(40));
    EXPECT_EQ(fresh.failureID, std::nullopt);
    EXPECT_EQ(fresh.deliveryMessage, std::nullopt);
    const auto all = records();
    ASSERT_TRUE(all.back().action);
    EXPECT_EQ(*all.back().action, fresh); // journaled before it was published

    command(workerCommand::Schedule{.thread = ChatDesignation(chat), .message = "Soon", .minutes = 1});
    EXPECT_EQ(newest().due, clock.now().advanced(60));
    command(send(chat));
    // A plain send has no delay, so it is due no later than the time it was recorded.
    EXPECT_LE(newest().due, newest().date);
}

// A schedule that names its action's id gets an action of that id; an id already taken by another
// action is refused, and nothing is recorded for it.
TEST_F(OwnerSendTest, AScheduleThatNamesItsActionsIdGetsThatIdOnceOnly) {
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    command(workerCommand::Schedule{
        .thread = ChatDesignation(chat), .message = "Later", .minutes = 5, .id = uuid(77)});
    EXPECT_EQ(newest().id, uuid(77));
    EXPECT_EQ(newest().message, "Later");
    // An accepted schedule would cancel the chat's unsent action and journal that too. An
    // unchanged record count therefore shows that the refusal came before the replacement, not
    // just before the new action.
    const std::size_t recorded = records().size();
    EXPECT_EQ(refusal(workerCommand::Schedule{
                  .thread = ChatDesignation(chat), .message = "Again", .minutes = 5, .id = uuid(77)}),
              "invalid: Another action already has this id");
    EXPECT_EQ(records().size(), recorded);
    EXPECT_EQ(published(uuid(77)).message, "Later");
}

TEST_F(OwnerSendTest, AChatThatCannotBeVouchedForIsRefused) {
    CodexThreadState withIssue{.id = ConversationRef::fromKey(chat)};
    withIssue.known = false;
    withIssue.issue = "This session belongs to an archived workspace";
    world.add(withIssue);
    start();
    EXPECT_EQ(refusal(send(chat)), "unavailable: This session belongs to an archived workspace");
    // This id was never added to the world, so there is no issue text to pass on and a general one
    // is given.
    EXPECT_EQ(refusal(send("019a0000-0000-7000-8000-00000000000b")), "unavailable: Unsupported session");
    world.readFailures[chat] = std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
    EXPECT_EQ(refusal(send(chat)), "Codex is unreachable");
    // A name is used here because a key would never reach the scan.
    world.scanFailure = std::make_exception_ptr(std::runtime_error("Codex is unreachable"));
    EXPECT_EQ(refusal(send("Some name")), "Codex is unreachable");
    EXPECT_TRUE(actions().empty());
}

TEST_F(OwnerSendTest, WorkStoppedWhileTheChatIsReadRefusesTheSend) {
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    // The hold must be set before the send is spawned, or the read would finish before Stop could
    // come between.
    world.holdNext(ScriptedChatWorld::Stage::read);
    const auto pending = spawn(io, engineCommand(*engine, send(chat)));
    drain(io);
    ASSERT_TRUE(world.waiting(ScriptedChatWorld::Stage::read));
    command(workerCommand::Stop{});
    world.release(ScriptedChatWorld::Stage::read);
    drain(io);
    // Both assertions guard the rethrow: std::rethrow_exception on a null pointer is undefined.
    ASSERT_TRUE(pending->done);
    ASSERT_TRUE(pending->error);
    try {
        std::rethrow_exception(pending->error);
    } catch (const Refusal& failure) {
        // Stopping during the read gives a different refusal from stopping beforehand, which is
        // reported as invalid with the enterChat text. The engine must check again after the read,
        // before it records anything.
        EXPECT_EQ(failure.kind(), Refusal::Kind::unavailable);
        EXPECT_STREQ(failure.what(), "Background work is stopped");
    }
    EXPECT_TRUE(actions().empty());
}

} // namespace
} // namespace corvane::testing::ownerSendTests

namespace corvane::testing::ownerSendTests {
namespace {

TEST_F(OwnerSendTest, SchedulesPastTheControlLimitLeaveAStatusThatShowsEveryUnsentAction) {
    world.add(CodexThreadState{.id = ConversationRef::fromKey(chat)});
    start();
    // The leading number makes each message distinct, so the surviving one can be identified
    // later.
    const auto schedule = [&](unsigned n) {
        return workerCommand::Schedule{.thread = ChatDesignation(chat),
                                       .message = std::to_string(n) + std::string(240 * 1024, 'm'),
                                       .minutes = 5};
    };
    unsigned scheduled = 0;
    // Each message is a little over 245,760 bytes: four come to about 983,040, below the limit of
    // 1,048,576, and a fifth passes it. The size grows because replaced actions stay in the
    // snapshot with their text.
    while (json::encodeText(snapshot()).size() <= 0x100000)
        command(schedule(++scheduled));
    const WorkerSnapshot bounded = HistoryBound::apply(snapshot());
    EXPECT_LE(json::encodeText(bounded).size(), 0x100000u / 2);
    std::vector<ContinuationAction> unsent;
    std::ranges::copy_if(bounded.actions, std::back_inserter(unsent),
                         [](const ContinuationAction& action) { return isUnsent(action.state); });
    // Each schedule cancels the one before it, so however many were made, just the last is still
    // unsent.
    ASSERT_EQ(unsent.size(), 1u);
    // Listed by its beginning and its whole length.
    const std::string whole = std::to_string(scheduled) + std::string(240 * 1024, 'm');
    EXPECT_EQ(unsent.front().message, whole.substr(0, HistoryBound::listedMessageBytes));
    EXPECT_EQ(unsent.front().messageBytes, static_cast<std::int64_t>(whole.size()));
    // Listed and omitted actions must add up to all that were scheduled; an absent omitted count
    // is taken as zero.
    EXPECT_EQ(bounded.omittedActions.value_or(0) + static_cast<std::int64_t>(bounded.actions.size()),
              static_cast<std::int64_t>(scheduled));

    // One more schedule journals exactly one more action.
    const auto journaledIDs = [&] {
        // Ids are collected in a set because cancelling the previous action journals it again
        // under its old id. Counting records would count that as well as the new action.
        std::set<Uuid> ids;
        for (const ContinuationJournal::Record& record : records())
            if (record.action)
                ids.insert(record.action->id);
        return ids;
    };
    const std::size_t before = journaledIDs().size();
    command(schedule(++scheduled));
    EXPECT_EQ(journaledIDs().size(), before + 1);
}

} // namespace
} // namespace corvane::testing::ownerSendTests
