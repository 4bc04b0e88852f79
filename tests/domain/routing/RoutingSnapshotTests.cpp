/*
 * Checks the JSON form of a routing snapshot and three results computed from one: shared allowance
 * pools, account summaries and evaluation figures. The JSON tests send a snapshot or document
 * through encode and decode, then damage or vary single values to see which are refused with
 * DecodingError. The computing tests fill in the fields a result is drawn from and compare it with
 * one worked out by hand, with times given as offsets from a base date. The constant emptySnapshot
 * is shared and parsed afresh wherever a document has to be changed.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace corvane::routingSnapshotTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::allowance;
using samples::now;
using samples::uuid;
using samples::window;
using namespace std::string_literals;
using Kind = RoutingMetricEvent::Kind;

// The encoded text is compared exactly, so key order, the lack of white space and the default
// settings under configuration all count.
const std::string emptySnapshot =
    R"({"configuration":{"observeOnly":true,"strategy":"preferredWithFallback","proactiveResetBalancing":true,)"
    R"("maximumConcurrentTasks":1,"resetHorizonSeconds":3600},"accounts":[],"projects":[],"observations":[],)"
    R"("decisions":[],"handoffs":[]})";

TEST(RoutingSnapshot, EmptySnapshotHasItsSixRequiredKeys) {
    EXPECT_EQ(encodeText(RoutingSnapshot{}), emptySnapshot);
    EXPECT_EQ(decodeText<RoutingSnapshot>(emptySnapshot), RoutingSnapshot{});

    // A key set to null must decode like a key left out, so these five optional fields leave the
    // snapshot equal to a default one.
    auto document = json::parse(emptySnapshot);
    for (const char* key : {"events", "resetSamples", "managedChats", "evaluation", "issue"})
        document[key] = nullptr;
    EXPECT_EQ(json::decode<RoutingSnapshot>(document), RoutingSnapshot{});
    for (const char* key :
         {"configuration", "accounts", "projects", "observations", "decisions", "handoffs"}) {
        // Parsed anew in each round so that exactly one required key is missing; with a shared
        // document the first erased key would hide whether the later ones are checked.
        auto missing = json::parse(emptySnapshot);
        missing.erase(key);
        EXPECT_THROW(json::decode<RoutingSnapshot>(missing), DecodingError) << key;
    }
}

// One bad element must fail the whole decode rather than be dropped from its list, so the lists
// spoiled below need an element first.
TEST(RoutingSnapshot, FullSnapshotRoundTripsAndOneBadElementFailsIt) {
    RoutingSnapshot snapshot;
    snapshot.accountPolicyVersion = 1;
    snapshot.accounts = {samples::account(1)};
    snapshot.projects = {ProjectRoutingPolicy{.id = uuid(50), .name = "App", .workspace = "/srv/app"}};
    snapshot.observations = {AccountObservation{uuid(1), allowance(), AgentCapability{true, "Ready"}, now}};
    snapshot.decisions = {RouteDecision{uuid(60),
                                        uuid(7),
                                        uuid(1),
                                        ConversationRef::fromKey("t-1"),
                                        now,
                                        "Keep eligible current target",
                                        {{"t-2", "Account disabled"}}}};
    snapshot.handoffs = {HandoffRecord{uuid(70), uuid(7), ConversationRef::fromKey("t-1"),
                                       ConversationRef::fromKey("t-2"), uuid(1), WorkCheckpoint{}, now}};
    snapshot.issue = "Codex is not running";
    snapshot.events = {RoutingMetricEvent{uuid(80), uuid(7), now, Kind::capacityWaitBegan}};
    snapshot.qualifications = {NativeTransportQualification{.id = uuid(90),
                                                            .accountID = uuid(1),
                                                            .thread = ConversationRef::fromKey("t-1"),
                                                            .fingerprint = "fp",
                                                            .date = now}};
    snapshot.resetSamples = {AllowanceResetSample{"s-1", uuid(1), "5-hour \u00B7 primary", now, now, 12.5}};
    snapshot.evaluation = RoutingEvaluation{1, 2, 3, 4.5, 5, 6.5};
    snapshot.managedChats = {ManagedChatRecord{.id = "m-1",
                                               .projectID = uuid(50),
                                               .accountID = uuid(1),
                                               .thread = ConversationRef::fromKey("t-1"),
                                               .name = "Chat",
                                               .observedAt = now}};
    // Derived from the snapshot itself, so the accounts must already be set:
    // SummaryWithoutConnections below needs a first summary to spoil.
    snapshot.accountSummaries = snapshot.summaries(text::NameCollation("en_US"));

    const auto document = json::encode(snapshot);
    EXPECT_EQ(json::decode<RoutingSnapshot>(document), snapshot);
    // The pairs in waiting are written as an object keyed by their first member, not as an array
    // of pairs.
    EXPECT_EQ(document["decisions"][0]["waiting"], json::parse(R"({"t-2":"Account disabled"})"));

    const struct {
        const char* name;
        std::function<void(json::Json&)> spoil;
    } spoiled[] = {
        {"EventKindInOtherCase", [](json::Json& d) { d["events"][0]["kind"] = "Validated"; }},
        {"AccountWithoutBudget", [](json::Json& d) { d["accounts"][0].erase("budget"); }},
        {"DecisionWithoutWaiting", [](json::Json& d) { d["decisions"][0].erase("waiting"); }},
        {"EvaluationWithoutAFigure", [](json::Json& d) { d["evaluation"].erase("handoffSeconds"); }},
        {"ManagedChatWithoutReason", [](json::Json& d) { d["managedChats"][0].erase("reason"); }},
        {"QualificationWithoutFingerprint",
         [](json::Json& d) { d["qualifications"][0].erase("fingerprint"); }},
        {"ResetSampleWithoutPool", [](json::Json& d) { d["resetSamples"][0].erase("pool"); }},
        {"SummaryWithoutConnections", [](json::Json& d) { d["accountSummaries"][0].erase("connections"); }},
        {"PolicyVersionAsText", [](json::Json& d) { d["accountPolicyVersion"] = "1"; }},
    };
    for (const auto& s : spoiled) {
        // Each case spoils its own copy, so the damage of one cannot cause the failure expected of
        // the next.
        auto bad = document;
        s.spoil(bad);
        EXPECT_THROW(json::decode<RoutingSnapshot>(bad), DecodingError) << s.name;
    }
}

// The routing journal holds whatever chat text its records were written with: a text that names
// no chat still loads, and is written back byte for byte, rather than making the journal unreadable.
TEST(RoutingSnapshot, RecordsKeepAChatTextThatNamesNoChat) {
    const std::string records =
        R"({"decisions":[{"id":"00000000-0000-4000-8000-000000000060",)"
        R"("taskID":"00000000-0000-4000-8000-000000000007","accountID":"00000000-0000-4000-8000-000000000001",)"
        R"("thread":"%s","date":5,"reason":"Keep eligible current target","waiting":{}}],)"
        R"("qualifications":[{"id":"00000000-0000-4000-8000-000000000090",)"
        R"("accountID":"00000000-0000-4000-8000-000000000001","thread":"%s","fingerprint":"fp","date":5}],)"
        R"("managedChats":[{"id":"m-1","projectID":"00000000-0000-4000-8000-000000000050",)"
        R"("accountID":"00000000-0000-4000-8000-000000000001","thread":"%s","name":"Chat","enabled":false,)"
        R"("reason":"Observing existing work","observedAt":5}]})";
    // The empty text is a case of its own: the key is present but holds nothing, and must not turn
    // into a missing key on writing.
    for (const std::string text : {"agent:x", "cursor:desktop:zz", "codex-context:", ""}) {
        std::string filled = records;
        // Replaces the three markers one at a time, searching from the start again. The loop ends
        // because none of the texts contains %s; one that did would be found again without end.
        for (std::size_t at; (at = filled.find("%s")) != std::string::npos;)
            filled.replace(at, 2, text);
        // The empty snapshot supplies the required keys. Of the three lists laid over it,
        // decisions replaces an empty array, while qualifications and managedChats are new keys.
        auto document = json::parse(emptySnapshot);
        const auto parts = json::parse(filled);
        for (const auto& [key, value] : parts.items())
            document[key] = value;

        const RoutingSnapshot snapshot = json::decode<RoutingSnapshot>(document);
        EXPECT_EQ(json::encode(snapshot), document) << text;
        ASSERT_EQ(snapshot.decisions.size(), 1u);
        EXPECT_FALSE(snapshot.decisions[0].thread->isKey()) << text;
        EXPECT_FALSE(snapshot.qualifications->at(0).thread.isKey()) << text;
        EXPECT_FALSE(snapshot.managedChats->at(0).thread.isKey()) << text;
    }
}

// Accounts 1 and 2 share the openai pools. For primary, account 2's 40 at now beats account 1's 10
// at now - 5, and the second primary of 99 in the same allowance is passed over. For weekly, 5 at
// now - 5 beats 70 at now - 9: the newer evidence wins, not the larger figure. Account 4 is not
// among the snapshot's accounts and the last observation has no allowance, so neither counts,
// though both are newer.
TEST(RoutingSnapshot, SharedPoolsKeepTheNewestEvidencePerVendorBillingScopeAndWindow) {
    RoutingSnapshot snapshot;
    AccountContext work = samples::account(2);
    work.product = AgentProduct::chatGPTWork;
    AccountContext claude = samples::account(3);
    claude.product = AgentProduct::claudeCode;
    snapshot.accounts = {samples::account(1), work, claude};
    const AgentCapability ready{true, "Ready"};
    snapshot.observations = {
        AccountObservation{uuid(1),
                           allowance({window("primary", 10), window("weekly", 5, 10080)}, now.advanced(-5)),
                           ready, now},
        AccountObservation{uuid(2), allowance({window("primary", 40), window("primary", 99)}, now), ready,
                           now},
        AccountObservation{uuid(1), allowance({window("weekly", 70, 10080)}, now.advanced(-9)), ready, now},
        AccountObservation{uuid(3), allowance({window("primary", 20, std::nullopt)}, now), ready, now},
        AccountObservation{uuid(4), allowance({window("primary", 90)}, now.advanced(10)), ready, now},
        AccountObservation{uuid(1), std::nullopt, ready, now.advanced(20)},
    };
    const Date resets = now.advanced(3600);
    // The order is compared too and follows the keys. The s suffix keeps the embedded NUL
    // separators, where a plain literal would end at the first one. With no window length the
    // label is the bare id, as for anthropic.
    const std::vector<ObservedAllowancePool> expected{
        {"anthropic\0plus\0primary"s, "primary", 20, resets, now},
        {"openai\0plus\0primary"s, "5-hour \u00B7 primary", 40, resets, now},
        {"openai\0plus\0weekly"s, "Weekly \u00B7 weekly", 5, resets, now.advanced(-5)},
    };
    EXPECT_EQ(snapshot.sharedPools(), expected);
}

TEST(RoutingSnapshot, SummariesOrderNamesAsAFileBrowserDoes) {
    RoutingSnapshot snapshot;
    const auto named = [](unsigned id, std::string name) {
        AccountContext account = samples::account(id);
        // Without a verified scope the summary id is built from the account's own id, which lets
        // the test tell the two Beta accounts apart.
        account.scopeVerified.reset();
        account.name = std::move(name);
        return account;
    };
    snapshot.accounts = {named(1, "Codex 10"), named(2, "Beta"), named(3, "Codex 2"), named(4, "alpha"),
                         named(5, "Beta")};
    const auto summaries = snapshot.summaries(text::NameCollation("en_US"));
    std::vector<std::string> ids;
    for (const AccountSummary& summary : summaries)
        ids.push_back(summary.id);
    const auto unverified = [](unsigned id) { return "unverified:" + uuid(id).text(); };
    // The names read alpha, Beta, Beta, Codex 2, Codex 10: case is ignored and digits compare as
    // numbers. A plain byte comparison would put Beta first and Codex 10 before Codex 2.
    EXPECT_EQ(ids, (std::vector{unverified(4), unverified(2), unverified(5), unverified(3), unverified(1)}));
}

TEST(RoutingEvaluation, CountsEventsWaitsAndStartedHandoffs) {
    // 36000 seconds is ten hours, hence the 10:00 in the notes below.
    const Date ten = Date{36000};
    const auto event = [](unsigned task, Date date, Kind kind) {
        // The events share one id, so the counts cannot rest on distinct ids.
        return RoutingMetricEvent{uuid(99), uuid(task), date, kind};
    };
    RoutingSnapshot snapshot;
    EXPECT_EQ(RoutingEvaluation::make(snapshot, ten), RoutingEvaluation{});

    snapshot.events = std::vector{
        event(1, ten, Kind::validated),
        event(1, ten, Kind::validated),
        event(2, ten, Kind::validated),
        event(1, ten, Kind::manualIntervention),
        event(1, ten, Kind::manualIntervention),
        event(3, ten, Kind::repeatedWork),
        // Task 4: began 10:00, began again 10:05 (ignored), ended 10:20.
        event(4, ten, Kind::capacityWaitBegan),
        event(4, ten.advanced(300), Kind::capacityWaitBegan),
        event(4, ten.advanced(1200), Kind::capacityWaitEnded),
        // Task 5: an end before any beginning counts nothing; the later wait stays open.
        event(5, ten, Kind::capacityWaitEnded),
        event(5, ten.advanced(1110), Kind::capacityWaitBegan),
        // Task 6: ended before it began, which counts as 0.
        event(6, ten.advanced(500), Kind::capacityWaitBegan),
        event(6, ten.advanced(400), Kind::capacityWaitEnded),
        // Task 7: begins after now, which counts as 0 while open.
        event(7, ten.advanced(5000), Kind::capacityWaitBegan),
    };
    HandoffRecord started{
        uuid(70),         uuid(1), ConversationRef::fromKey("a"), ConversationRef::fromKey("b"), uuid(1),
        WorkCheckpoint{}, ten};
    // The copies made below keep this phase and start time unless changed. So accepted and
    // uncertain are left out for their phase alone, and startedUntimed for its missing start time
    // alone.
    started.phase = HandoffPhase::started;
    started.startedAt = ten.advanced(120);
    HandoffRecord startedUntimed = started;
    startedUntimed.startedAt.reset();
    HandoffRecord accepted = started;
    accepted.phase = HandoffPhase::accepted;
    HandoffRecord uncertain = started;
    uncertain.phase = HandoffPhase::uncertain;
    snapshot.handoffs = {started, startedUntimed, accepted, uncertain};

    const Date at = ten.advanced(1200);
    // Validated counts once per task (tasks 1 and 2 give 2), manual intervention once per event
    // (two from task 1 give 2). Waiting is task 4's 1200 seconds plus task 5's open wait of 1200 -
    // 1110 = 90; tasks 6 and 7 add 0. The one counted handoff took 120 seconds from its date to
    // its startedAt.
    EXPECT_EQ(RoutingEvaluation::make(snapshot, at), (RoutingEvaluation{2, 2, 1, 1200 + 90, 1, 120}));
    const RoutingEvaluation later = RoutingEvaluation::make(snapshot, at.advanced(10));
    // Ten seconds later only task 5's open wait has grown, from 90 to 100.
    EXPECT_EQ(later.capacityIdleSeconds, 1200 + 100);
    EXPECT_EQ(later.completedHandoffs, 1);
}

} // namespace
} // namespace corvane::routingSnapshotTests
