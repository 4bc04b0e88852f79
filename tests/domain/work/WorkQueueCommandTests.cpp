/*
 * Fixes the JSON form of queue commands and the step from a draft to a queued task. A command is
 * an object whose single known key names the case and holds its payload; literals are run through
 * the codec both ways and compared. Drafts are decoded from JSON and turned into items with an id
 * source that counts upwards, so every generated id, and the order in which ids are drawn, can be
 * predicted.
 */
#include "domain/json/Codec.hpp"
#include "domain/work/WorkItemDraft.hpp"
#include "domain/work/WorkQueueCommand.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workQueueCommandTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
namespace command = workQueueCommand;

// A payload without a label sits under "_0", as in cancel, while labelled ones use their own
// names, as in move. Both directions are checked, and encoding is compared as text, so the order
// of keys is fixed too.
TEST(WorkQueueCommand, CasesInTheirJsonForm) {
    // An empty optional drops its key: a move without a successor has no "before". A configuration
    // is written with its four default values, and a date is a plain number that keeps its
    // fraction, such as 900.5.
    const struct {
        WorkQueueCommand command;
        std::string json;
    } cases[] = {
        {command::Cancel{uuid(7)}, R"({"cancel":{"_0":"00000000-0000-4000-8000-000000000007"}})"},
        {command::Move{uuid(7), std::nullopt}, R"({"move":{"id":"00000000-0000-4000-8000-000000000007"}})"},
        {command::Move{uuid(7), uuid(8)},
         R"({"move":{"id":"00000000-0000-4000-8000-000000000007","before":"00000000-0000-4000-8000-000000000008"}})"},
        {command::Enroll{ChatDesignation("t-1"), "/w"}, R"({"enroll":{"thread":"t-1","workspace":"/w"}})"},
        {command::RemoveTarget{ChatDesignation("t-1")}, R"({"removeTarget":{"_0":"t-1"}})"},
        {command::QualifyGUI{ChatDesignation("t-1"), true},
         R"({"qualifyGUI":{"thread":"t-1","enabled":true}})"},
        {command::Resolve{uuid(7), true, false},
         R"({"resolve":{"id":"00000000-0000-4000-8000-000000000007","stopped":true,"retry":false}})"},
        {command::Configure{WorkQueueConfiguration{}},
         R"({"configure":{"_0":{"enabled":false,"observeOnly":true,"paused":false,"subscriptionOnlyVerified":false}}})"},
        {command::ApproveNextDispatch{uuid(1), uuid(2), uuid(3)},
         R"({"approveNextDispatch":{"taskID":"00000000-0000-4000-8000-000000000001",)"
         R"("boundsID":"00000000-0000-4000-8000-000000000002","completedRunID":"00000000-0000-4000-8000-000000000003"}})"},
        {command::ReviewRemainingDispatch{uuid(1), uuid(2), uuid(3), uuid(4), Date{900.5}},
         R"({"reviewRemainingDispatch":{"taskID":"00000000-0000-4000-8000-000000000001",)"
         R"("boundsID":"00000000-0000-4000-8000-000000000002","completedRunID":"00000000-0000-4000-8000-000000000003",)"
         R"("reviewID":"00000000-0000-4000-8000-000000000004","expiresAt":900.5}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.command), c.json);
        EXPECT_EQ(decodeText<WorkQueueCommand>(c.json), c.command) << c.json;
    }
}

TEST(WorkQueueCommand, PutAndReportCarryTheirPayloadsUnderTheUnlabelledKey) {
    // The whole item goes under put._0 in its usual JSON form, so its reason can be read straight
    // from the document.
    const WorkQueueCommand put = command::Put{samples::item(7, "t-1")};
    const auto document = json::encode(put);
    EXPECT_EQ(document["put"]["_0"]["reason"], "Approved backlog item");
    EXPECT_EQ(json::decode<WorkQueueCommand>(document), put);

    // Both report tests below start from this one; the second swaps the thread inside the encoded
    // JSON, which leaves every other field valid.
    WorkReport report{.taskID = uuid(7),
                      .runID = uuid(20),
                      .thread = ConversationRef::fromKey("t-1"),
                      .sequence = 1,
                      .checkpoint = WorkCheckpoint{"all", "", "", "", "rev", {}},
                      .final = true,
                      .acceptedCriteria = {"Tests pass"},
                      .checks = {WorkCheckResult{uuid(90), true, "ok", 0}}};
    const WorkQueueCommand reported = command::Report{report};
    EXPECT_EQ(decodeText<WorkQueueCommand>(encodeText(reported)), reported);

    // An agent may name its chat by any text; one that names no chat still reads, keeping its
    // text, so that the queue refuses it as a chat no run works in.
    for (const std::string text : {"agent:x", "cursor:cli", ""}) {
        // Encoded anew for each text, then overwritten, so the thread is the only thing that
        // differs from a report known to decode.
        auto written = json::encode(reported);
        written["report"]["_0"]["thread"] = text;
        const auto read = json::decode<WorkQueueCommand>(written);
        // The reference points into read, which has to outlive it. std::get throws if the document
        // was decoded as another case.
        const WorkReport& named = std::get<command::Report>(read).report;
        EXPECT_EQ(named.thread.key(), text);
        // isKey() is what tells such a text from a real chat, because key() returns it unchanged
        // either way.
        EXPECT_FALSE(named.thread.isKey()) << text;
        // Writing the command again must give the same document, which shows that an unusual text,
        // even an empty one, is neither normalised nor dropped.
        EXPECT_EQ(json::encode(read), written) << text;
    }
}

TEST(WorkQueueCommand, DecodingNeedsExactlyOneCaseKey) {
    // An explicit null for "before" reads like a missing key, and the order of keys in the payload
    // does not matter.
    EXPECT_EQ(decodeText<WorkQueueCommand>(
                  R"({"move":{"before":null,"id":"00000000-0000-4000-8000-000000000007"}})"),
              WorkQueueCommand(command::Move{uuid(7), std::nullopt}));
    // The two flags have opposite values and are written in reverse order, so reading them by
    // position would swap them.
    EXPECT_EQ(
        decodeText<WorkQueueCommand>(
            R"({"resolve":{"retry":true,"id":"00000000-0000-4000-8000-000000000007","stopped":false}})"),
        WorkQueueCommand(command::Resolve{uuid(7), false, true}));
    // Only known case names are counted: "note" beside the case and "extra" inside its payload are
    // both ignored.
    EXPECT_EQ(decodeText<WorkQueueCommand>(
                  R"({"note":1,"cancel":{"_0":"00000000-0000-4000-8000-000000000007","extra":2}})"),
              WorkQueueCommand(command::Cancel{uuid(7)}));

    // An unknown case, no case and two known cases all fail with the same message, since the
    // number of recognised keys is 0, 0 and 2.
    for (
        const char* text :
        {R"({"pause":{}})", R"({})",
         R"({"cancel":{"_0":"00000000-0000-4000-8000-000000000007"},"move":{"id":"00000000-0000-4000-8000-000000000007"}})"}) {
        // EXPECT_THROW cannot look at the message, so the exception is caught by hand.
        try {
            decodeText<WorkQueueCommand>(text);
            // Without this line a text that decodes without an error would pass unnoticed.
            ADD_FAILURE() << "decoded " << text;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
        }
    }
    // Here the case key is fine and the payload is wrong: a missing expiresAt, "id" where "_0" is
    // expected, and a text in place of a boolean.
    for (const char* text : {R"({"reviewRemainingDispatch":{"taskID":"00000000-0000-4000-8000-000000000001",)"
                             R"("boundsID":"00000000-0000-4000-8000-000000000002",)"
                             R"("completedRunID":"00000000-0000-4000-8000-000000000003",)"
                             R"("reviewID":"00000000-0000-4000-8000-000000000004"}})",
                             R"({"cancel":{"id":"00000000-0000-4000-8000-000000000007"}})",
                             R"({"qualifyGUI":{"thread":"t","enabled":"yes"}})"}) {
        EXPECT_THROW(decodeText<WorkQueueCommand>(text), DecodingError) << text;
    }
}

// Ids are drawn for the checks first, in order, and for the task last. Counting from 10, the first
// item gets checks 10 and 11 and id 12; the second gets 13, 14 and 15.
TEST(WorkItemDraft, BecomesAQueuedTaskWithFreshIds) {
    const auto draft = decodeText<WorkItemDraft>(
        R"({"title":"T","instructions":"I","thread":"t-1","acceptanceCriteria":["a"],)"
        R"("checks":[{"name":"one"},{"name":"two","kind":null}],"requiresGUI":null})");
    testing::SequentialIdSource ids(10);
    const WorkItem first = draft.item(ids);
    // The draft is not used up: a second call gives a separate task that differs only in its ids.
    const WorkItem second = draft.item(ids);

    // The sample supplies what the draft does not give, such as the reason and the queued state.
    // Changing those defaults in the draft or in the sample alone breaks this comparison.
    WorkItem expected = samples::item(0, "t-1");
    expected.id = uuid(12);
    expected.title = "T";
    expected.instructions = "I";
    expected.acceptanceCriteria = {"a"};
    // The first check has no kind and the second a null one; both become commands.
    expected.checks = {WorkCheck{uuid(10), "one", WorkCheck::Kind::command},
                       WorkCheck{uuid(11), "two", WorkCheck::Kind::command}};
    EXPECT_EQ(first, expected);
    expected.id = uuid(15);
    expected.checks = {WorkCheck{uuid(13), "one", WorkCheck::Kind::command},
                       WorkCheck{uuid(14), "two", WorkCheck::Kind::command}};
    EXPECT_EQ(second, expected);
}

TEST(WorkItemDraft, CopiesWhatItGives) {
    // Kept as separate texts so that the same JSON can be put into the draft and decoded on its
    // own for the expected value.
    const std::string routing = R"({"projectID":"00000000-0000-4000-8000-000000000030","priority":2})";
    const std::string bounds = R"({"id":"00000000-0000-4000-8000-000000000040","targets":[],)"
                               R"("approvedDispatches":1,"expiresAt":99})";
    const auto draft = decodeText<WorkItemDraft>(
        R"({"id":"00000000-0000-4000-8000-000000000007","title":"T","instructions":"I","thread":"t-1",)"
        R"("acceptanceCriteria":[],"checks":[{"id":"00000000-0000-4000-8000-000000000090","name":"shot",)"
        R"("kind":"gui"}],"requiresGUI":true,"executionSurfaces":["cli"],"routing":)" +
        routing + R"(,"dispatchBounds":)" + bounds + "}");
    testing::SequentialIdSource ids;
    const WorkItem item = draft.item(ids);
    // The source counts up with each id drawn, so two equal items show that ids given in the draft
    // are kept and no new ones end up in the task.
    EXPECT_EQ(item, draft.item(ids));
    EXPECT_EQ(item.id, uuid(7));
    EXPECT_EQ(item.checks, (std::vector{WorkCheck{uuid(90), "shot", WorkCheck::Kind::gui}}));
    EXPECT_TRUE(item.requiresGUI);
    EXPECT_EQ(item.executionSurfaces, std::vector{AgentExecutionSurface::cli});
    EXPECT_EQ(item.routing, decodeText<TaskRouting>(routing));
    EXPECT_EQ(item.dispatchBounds, decodeText<WorkDispatchBounds>(bounds));
    // The project named in the routing is not copied to the item's own projectID.
    EXPECT_FALSE(item.projectID);
    EXPECT_EQ(item.state, WorkState::queued);
}

TEST(WorkItemDraft, DecodingIsStrictForRequiredKeysAndCheckKinds) {
    // In turn: no checks, a check without a name, an unknown check kind, and no instructions.
    for (
        const char* text : {
            R"({"title":"T","instructions":"I","thread":"t","acceptanceCriteria":[]})",
            R"({"title":"T","instructions":"I","thread":"t","acceptanceCriteria":[],"checks":[{"kind":"gui"}]})",
            R"({"title":"T","instructions":"I","thread":"t","acceptanceCriteria":[],"checks":[{"name":"n","kind":"test"}]})",
            R"({"title":"T","thread":"t","acceptanceCriteria":[],"checks":[]})",
        }) {
        EXPECT_THROW(decodeText<WorkItemDraft>(text), DecodingError) << text;
    }
    testing::SequentialIdSource ids;
    // An empty list of checks is accepted, whereas a missing one is refused above.
    EXPECT_TRUE(decodeText<WorkItemDraft>(
                    R"({"title":"T","instructions":"I","thread":"t","acceptanceCriteria":[],"checks":[]})")
                    .item(ids)
                    .checks.empty());
}

} // namespace
} // namespace corvane::workQueueCommandTests
