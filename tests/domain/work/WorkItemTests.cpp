/*
 * Pins down how a work item and its parts behave as JSON and as values. Most JSON tests start from
 * one baseline, the sample item 7 on thread "t-1" or its text in newItem, change one thing, and
 * then expect either a DecodingError or an equal value. The rest cover rules computed from fields:
 * the dispatch count, which states are terminal, and when a recovery source matches a thread's
 * failure. Comparisons are by whole value or whole text, so key order and the difference between
 * an absent and an empty field both count.
 */
#include "domain/agent/CodexThreadState.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/WorkItem.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workItemTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

// Must agree with samples::item(7, "t-1") down to the order of keys, because the encoder's output
// is compared with it as text. Tests that need a broken document parse it again and edit the copy.
constexpr const char* newItem =
    R"({"id":"00000000-0000-4000-8000-000000000007","title":"Fix the build","instructions":"Make it green.",)"
    R"("thread":"t-1","acceptanceCriteria":["Tests pass"],"checks":[{"id":"00000000-0000-4000-8000-000000000090",)"
    R"("name":"make test","kind":"command"}],"requiresGUI":false,"state":"queued","reason":"Approved backlog item",)"
    R"("runs":[],"noProgressFollowups":0,"cancelRequested":false})";

// The text comparison also proves that unset optional fields leave no key behind, not even a null.
// With no product set, provider() falls back to codex.
TEST(WorkItem, ANewTaskEncodesOnlyItsRequiredKeys) {
    const WorkItem item = samples::item(7, "t-1");
    EXPECT_EQ(encodeText(item), newItem);
    EXPECT_EQ(decodeText<WorkItem>(newItem), item);
    EXPECT_EQ(item.provider(), AgentProvider::codex);
}

TEST(WorkItem, DecodingIsStrictForRequiredKeysAndEnumerations) {
    // Each round removes one key from a fresh parse, so that key alone can cause the error;
    // erasing from a shared document would let the first missing key hide the others.
    for (const char* key :
         {"id", "title", "instructions", "thread", "acceptanceCriteria", "checks", "requiresGUI", "state",
          "reason", "runs", "noProgressFollowups", "cancelRequested"}) {
        auto document = json::parse(newItem);
        document.erase(key);
        EXPECT_THROW(json::decode<WorkItem>(document), DecodingError) << key;
    }
    // The first element spells out std::pair so that the braces after it can take the same type.
    // "done" is no state at all, while "Command" differs from the accepted "command" only in case,
    // so raw texts are matched exactly.
    for (const auto& [path, value] : {std::pair{"/state", "done"}, {"/checks/0/kind", "Command"}}) {
        auto document = json::parse(newItem);
        // A JSON pointer reaches nested values too: /checks/0/kind is the kind of the first check.
        document[json::Json::json_pointer(path)] = value;
        EXPECT_THROW(json::decode<WorkItem>(document), DecodingError) << path;
    }
    // Leniency has two forms here: an unknown key is ignored, and null for an optional field reads
    // as absent, which is why the result equals the plain sample.
    auto document = json::parse(newItem);
    document["unknown"] = true;
    document["totalRuns"] = nullptr;
    EXPECT_EQ(json::decode<WorkItem>(document), samples::item(7, "t-1"));
}

TEST(WorkItem, EveryOptionalFieldRoundTrips) {
    // Every field set below differs from what the sample leaves there, so one that the codec lost
    // in either direction would make the two items unequal. A new optional field needs a line here
    // to be covered.
    WorkItem item = samples::item(7, "t-1", WorkState::needsReview);
    item.executionSurfaces = std::vector{AgentExecutionSurface::cli};
    // The third text, the blockers, is empty on purpose: a required text may be empty and must
    // come back as such.
    item.checkpoint = WorkCheckpoint{"half", "rest", "", "continue", "abc123", {"a.cpp"}};
    item.runs = {WorkRun{.id = uuid(20), .delivery = samples::action("t-1")}};
    // Differs from the single entry in runs, so a decoder that recounted the runs instead of
    // reading the total would fail.
    item.totalRuns = 4;
    item.retryAt = Date{5};
    item.routing = TaskRouting{uuid(30), AgentProduct::codex, 2};
    item.product = AgentProduct::claudeCode;
    item.dataAccountIDs = std::vector{uuid(31), uuid(32)};
    item.projectID = uuid(30);
    item.autoManaged = true;
    item.sourceKey = "source";
    item.dispatchBounds =
        WorkDispatchBounds{.id = uuid(40), .targets = {}, .approvedDispatches = 1, .expiresAt = Date{99}};
    item.originThread = ConversationRef::fromKey("t-0");
    item.recoverySource = WorkRecoverySource{ConversationRef::fromKey("t-0"), "turn-3", Date{4}, uuid(31)};
    EXPECT_EQ(decodeText<WorkItem>(encodeText(item)), item);
}

TEST(WorkItem, DispatchCountPrefersTheRecordedTotal) {
    // Without a recorded total the count is the number of runs, here 3. Once totalRuns is set it
    // wins, whether it is larger (7) or smaller than the list.
    WorkItem item = samples::item(7, "t-1");
    for (unsigned n = 0; n < 3; ++n)
        item.runs.push_back(WorkRun{.id = uuid(20 + n), .delivery = samples::action("t")});
    EXPECT_EQ(item.dispatchCount(), 3);
    item.totalRuns = 7;
    EXPECT_EQ(item.dispatchCount(), 7);
    // A recorded zero is still a recorded total: the answer is 0 and does not fall back to the
    // three runs.
    item.totalRuns = 0;
    EXPECT_EQ(item.dispatchCount(), 0);
}

TEST(WorkState, OnlyCompletedAndCancelledAreTerminal) {
    // needsReview counts as unfinished, as do waiting and validating. Code that lets go of a
    // task's chats once it is terminal depends on this split.
    for (const auto& [state, terminal] : {std::pair{WorkState::queued, false},
                                          {WorkState::waiting, false},
                                          {WorkState::running, false},
                                          {WorkState::validating, false},
                                          {WorkState::completed, true},
                                          {WorkState::cancelled, true},
                                          {WorkState::needsReview, false}}) {
        EXPECT_EQ(isTerminal(state), terminal) << enumText(state);
    }
    // label() is the wording for people and enumText() the raw name; changing the first leaves the
    // second alone.
    EXPECT_EQ(label(WorkState::needsReview), "Needs review");
    EXPECT_EQ(enumText(WorkState::needsReview), "needsReview");
}

// A match needs a failure on the thread, the same conversation and the same failure. If the source
// names an account, the thread must carry that account. Failure ids must be equal, unless one of
// them starts with "legacy:"; then the two failure times must both be known and lie less than one
// second apart.
TEST(WorkRecoverySource, MatchesTheSameFailureOfTheSameConversation) {
    const std::string chat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    // The same chat UUID scoped to account 5. It names the same conversation as the bare UUID only
    // when the source's account is 5 as well; a source without an account does not match it.
    const std::string scopedChat = "codex-context:" + uuid(5).lowercaseText() + ":" + chat;
    // UUID keys compare without regard to case, so this is the same conversation as chat.
    const std::string upperChat = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
    const struct {
        std::string name;
        // In order: conversation, failure id, failure time and account. The last two may be empty,
        // and the thread's counterparts follow below.
        WorkRecoverySource source;
        std::string thread;
        std::optional<std::string> failureID;
        // Matters only for legacy ids. Times 10 and 10.5 match, 10 and 11 do not, since the limit
        // of one second is exclusive. With ids "f1" and "f2" even equal times do not help.
        std::optional<Date> failedAt;
        // Ignored when the source has no account and the keys are the same: a thread of account 9
        // still matches such a source.
        std::optional<Uuid> account;
        bool matches;
    } cases[] = {
        {"no failure on the thread",
         {ConversationRef::fromKey(chat), "f1", {}, {}},
         chat,
         std::nullopt,
         {},
         {},
         false},
        {"same thread and failure",
         {ConversationRef::fromKey(chat), "f1", {}, {}},
         chat,
         "f1",
         {},
         uuid(9),
         true},
        {"source account, thread without one",
         {ConversationRef::fromKey(chat), "f1", {}, uuid(5)},
         chat,
         "f1",
         {},
         {},
         false},
        {"source account, thread of another",
         {ConversationRef::fromKey(chat), "f1", {}, uuid(5)},
         chat,
         "f1",
         {},
         uuid(6),
         false},
        {"other thread, no source account",
         {ConversationRef::fromKey(chat), "f1", {}, {}},
         scopedChat,
         "f1",
         {},
         uuid(5),
         false},
        {"scoped key of the same conversation",
         {ConversationRef::fromKey(chat), "f1", {}, uuid(5)},
         scopedChat,
         "f1",
         {},
         uuid(5),
         true},
        {"same UUID in upper case",
         {ConversationRef::fromKey(scopedChat), "f1", {}, uuid(5)},
         upperChat,
         "f1",
         {},
         uuid(5),
         true},
        {"different conversation",
         {ConversationRef::fromKey(chat), "f1", {}, uuid(5)},
         uuid(8).text(),
         "f1",
         {},
         uuid(5),
         false},
        {"different failure ids",
         {ConversationRef::fromKey(chat), "f1", Date{10}, {}},
         chat,
         "f2",
         Date{10},
         {},
         false},
        {"legacy id 0.5 s apart",
         {ConversationRef::fromKey(chat), "legacy:978307210", Date{10}, {}},
         chat,
         "turn-4",
         Date{10.5},
         {},
         true},
        {"legacy id on the thread",
         {ConversationRef::fromKey(chat), "turn-4", Date{10.5}, {}},
         chat,
         "legacy:978307210",
         Date{10},
         {},
         true},
        {"legacy id exactly 1 s apart",
         {ConversationRef::fromKey(chat), "legacy:978307210", Date{10}, {}},
         chat,
         "turn-4",
         Date{11},
         {},
         false},
        {"legacy id without the source time",
         {ConversationRef::fromKey(chat), "legacy:978307210", {}, {}},
         chat,
         "turn-4",
         Date{10},
         {},
         false},
        {"legacy id without the thread time",
         {ConversationRef::fromKey(chat), "legacy:978307210", Date{10}, {}},
         chat,
         "turn-4",
         {},
         {},
         false},
    };
    for (const auto& c : cases) {
        // Only the id, failure and account are filled in. The case name is printed because all
        // rows share one assertion.
        CodexThreadState thread{.id = ConversationRef::fromKey(c.thread)};
        thread.failureID = c.failureID;
        thread.failedAt = c.failedAt;
        thread.accountContextID = c.account;
        EXPECT_EQ(c.source.matches(thread), c.matches) << c.name;
    }
}

TEST(WorkDispatchBounds, OptionalHistoryAndStrictReviews) {
    const WorkTarget first{.thread = ConversationRef::fromKey("a"),
                           .name = {},
                           .executable = "/e",
                           .codexHome = "/h",
                           .owner = 1,
                           .workspace = "/w"};
    // A copy that differs only in its thread, which is enough to make the swap below visible.
    WorkTarget second = first;
    second.thread = ConversationRef::fromKey("b");
    WorkDispatchBounds bounds{
        .id = uuid(1), .targets = {first, second}, .approvedDispatches = 1, .expiresAt = Date{500}};
    const std::string text = encodeText(bounds);
    // Searching the text, not the decoded value, shows that the unset fields are left out and not
    // written as null.
    EXPECT_EQ(text.find("closedReason"), std::string::npos);
    EXPECT_EQ(text.find("reviewHistory"), std::string::npos);
    EXPECT_EQ(decodeText<WorkDispatchBounds>(text), bounds);

    // The order of the targets is part of the value, so the same two targets swapped make
    // different bounds.
    WorkDispatchBounds reordered = bounds;
    std::swap(reordered.targets[0], reordered.targets[1]);
    EXPECT_NE(reordered, bounds);

    WorkDispatchBounds reviewed = bounds;
    // An empty history is not the same as none: it must be written as an empty list and read back
    // as one, or the round trip would turn it into the absent form.
    reviewed.reviewHistory.emplace();
    EXPECT_NE(reviewed, bounds);
    EXPECT_EQ(decodeText<WorkDispatchBounds>(encodeText(reviewed)), reviewed);
    reviewed.closedReason = "Bounded test expired";
    reviewed.reviewHistory->push_back({uuid(2), Date{400}, "Bounded test expired", Date{450}, uuid(3)});
    EXPECT_EQ(decodeText<WorkDispatchBounds>(encodeText(reviewed)), reviewed);

    const std::string review = encodeText(reviewed.reviewHistory->front());
    // Unlike the bounds around it, a review has no optional parts; losing any one of its five keys
    // is an error.
    for (const char* key : {"id", "expiresAt", "closedReason", "reviewedAt", "completedRunID"}) {
        auto document = json::parse(review);
        document.erase(key);
        EXPECT_THROW(json::decode<WorkDispatchReview>(document), DecodingError) << key;
    }
}

} // namespace
} // namespace corvane::workItemTests
