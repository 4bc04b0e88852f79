/*
 * Checks how worker snapshots, their poll timing and the control reply that carries them are
 * written and read as JSON. A minimal snapshot and its exact text serve as the shared base: tests
 * compare against it, remove or add single keys, or wrap it in a reply. A fully filled snapshot
 * then shows that the optional parts survive a round trip too.
 */
#include "domain/json/Codec.hpp"
#include "domain/worker/ControlReply.hpp"
#include "domain/worker/WorkerSnapshot.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workerSnapshotTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

const ContinuationConfiguration configuration{.codexHome = "/home/u/.codex"};
// Compared as exact text, so key order counts. Apart from codexHome and heartbeat, the values are
// defaults, including the two status sentences.
const std::string initialJSON =
    R"({"configuration":{"enabled":false,"stopped":false,"paused":false,"retryMinutes":30,"executable":"",)"
    R"("codexHome":"/home/u/.codex","keepAwakeOnAC":false,"approvalsEnabled":false,"unattendedApprovals":false,)"
    R"("observeApprovals":true,"countdownSeconds":5},"actions":[],"heartbeat":760000000.5,)"
    R"("connection":"Connecting to Codex","powerAssertion":false,"approvalStatus":"Codex approvals are off",)"
    R"("prompts":[]})";

TEST(WorkerSnapshot, TheInitialSnapshotWritesOnlyItsSevenRequiredKeys) {
    const WorkerSnapshot initial{.configuration = configuration, .heartbeat = Date{760000000.5}};
    EXPECT_EQ(encodeText(initial), initialJSON);
    EXPECT_EQ(decodeText<WorkerSnapshot>(initialJSON), initial);
}

TEST(WorkerSnapshot, RequiredKeysMustBePresentAndOptionalOnesMayBeNull) {
    for (const char* key : {"configuration", "actions", "heartbeat", "connection", "powerAssertion",
                            "approvalStatus", "prompts"}) {
        // Parsed afresh on each pass, so exactly one key is missing and a throw can be put down to
        // that key.
        auto document = json::parse(initialJSON);
        document.erase(key);
        EXPECT_THROW(json::decode<WorkerSnapshot>(document), DecodingError) << key;
    }

    auto document = json::parse(initialJSON);
    document["unknown"] = 1;
    document["desktopAvailable"] = nullptr;
    document["cursor"] = nullptr;
    EXPECT_EQ(json::decode<WorkerSnapshot>(document).desktopAvailable, std::nullopt);
    // False must stay distinct from unset: null gives an empty optional, while false gives one
    // that holds a value. A wrong type is an error and doesn't fall back to unset.
    document["desktopAvailable"] = false;
    EXPECT_EQ(json::decode<WorkerSnapshot>(document).desktopAvailable, false);
    document["desktopAvailable"] = "no";
    EXPECT_THROW(json::decode<WorkerSnapshot>(document), DecodingError);
}

TEST(WorkerSnapshot, EveryPartRoundTrips) {
    WorkerSnapshot snapshot{.configuration = configuration, .heartbeat = Date{900}};
    snapshot.desktopAvailable = true;
    snapshot.desktopPollTiming = DesktopPollTiming{Date{899.5}, 0.75, 0.25, 0.125};
    snapshot.actions = {samples::action("t-1")};
    snapshot.lastScan = Date{880};
    snapshot.chats = std::vector<CodexThreadState>{
        CodexThreadState{.id = ConversationRef::fromKey("t-1"), .phase = "idle"}};
    snapshot.connection = "Connected to Codex service";
    snapshot.issue = "Codex needs sign-in";
    snapshot.powerAssertion = true;
    // The second prompt has no date, so its encoded form below must leave that key out.
    snapshot.prompts = {WorkerPrompt{"hook|1", "Run make", Date{905}}, WorkerPrompt{"hook|2", "Edit file"}};
    snapshot.workQueue = WorkQueueSnapshot{};
    snapshot.workAssignment = samples::item(3, "t-1");
    snapshot.cursor = CursorSnapshot{};
    snapshot.routing = RoutingSnapshot{};
    // An empty list that is set is still written, unlike an unset one, so it counts among the keys
    // below.
    snapshot.workHistory = std::vector<WorkRun>{};
    snapshot.nativeQualificationHolds = std::vector<NativeQualificationHold>{
        {ConversationRef::fromStoredText("agent:x"), uuid(1), uuid(2), "Review the run"}};
    snapshot.codexDesktopPreparations = std::vector<CodexDesktopPreparation>{CodexDesktopPreparation::make(
        uuid(4), samples::account(1), "relative/app", "fp", "1.0", {}, Date{1}, platform::canonicalPath)};

    const auto document = json::encode(snapshot);
    // The seven required keys plus the twelve optional parts set above. A new optional part has to
    // be filled in here and the count raised, or the round trip won't cover it.
    EXPECT_EQ(document.size(), 19u);
    EXPECT_EQ(json::write(document["prompts"][1]), R"({"id":"hook|2","summary":"Edit file"})");
    EXPECT_EQ(json::write(document["desktopPollTiming"]),
              R"({"finishedAt":899.5,"totalSeconds":0.75,"routingSeconds":0.25,"engineSeconds":0.125})");
    EXPECT_EQ(json::decode<WorkerSnapshot>(document), snapshot);

    // A snapshot is as strict as its parts: one malformed action refuses the whole snapshot.
    auto malformed = document;
    malformed["actions"][0].erase("due");
    EXPECT_THROW(json::decode<WorkerSnapshot>(malformed), DecodingError);
}

TEST(DesktopPollTiming, EveryFieldIsRequired) {
    // Lacks only engineSeconds. The complete text below gives each field a different number, so
    // two swapped fields would show.
    const std::string timing = R"({"finishedAt":1,"totalSeconds":2,"routingSeconds":3})";
    EXPECT_THROW(decodeText<DesktopPollTiming>(timing), DecodingError);
    EXPECT_EQ(decodeText<DesktopPollTiming>(
                  R"({"finishedAt":1,"totalSeconds":2,"routingSeconds":3,"engineSeconds":4})"),
              (DesktopPollTiming{Date{1}, 2, 3, 4}));
}

// Whichever part is unset is left out of the text. On reading, a null snapshot equals an absent
// one and gives an empty reply, but an empty object counts as a snapshot and fails for want of its
// required keys.
TEST(ControlReply, CarriesASnapshotOrAnIssue) {
    const WorkerSnapshot snapshot{.configuration = configuration, .heartbeat = Date{760000000.5}};
    EXPECT_EQ(encodeText(ControlReply{.snapshot = snapshot}), R"({"snapshot":)" + initialJSON + "}");
    EXPECT_EQ(encodeText(ControlReply{.issue = "Codex automation is unavailable"}),
              R"({"issue":"Codex automation is unavailable"})");
    EXPECT_EQ(decodeText<ControlReply>(R"({"snapshot":)" + initialJSON + R"(,"x":1})"),
              ControlReply{.snapshot = snapshot});
    EXPECT_EQ(decodeText<ControlReply>(R"({"snapshot":null})"), ControlReply{});
    EXPECT_THROW(decodeText<ControlReply>(R"({"snapshot":{}})"), DecodingError);
}

} // namespace
} // namespace corvane::workerSnapshotTests
