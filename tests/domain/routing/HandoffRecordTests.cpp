/*
 * Checks how a handoff record is stored as JSON and how its phase may change. The tests start from
 * the record prepared() builds, which has neither a run nor a start date, and then send it through
 * the codec or drive it with move(). A move is judged twice, by the Move it returns and by the
 * record afterwards, since a refused move must leave the record as it was. Settling an interrupted
 * submission is a separate path that takes no target phase, run or date.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::handoffRecordTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
using Move = HandoffRecord::Move;

HandoffRecord prepared() {
    return HandoffRecord{uuid(1),
                         uuid(2),
                         ConversationRef::fromKey("t-source"),
                         ConversationRef::fromKey("t-destination"),
                         uuid(3),
                         WorkCheckpoint{"parsed", "tests", "", "run tests", "abc123", {"a.cpp"}},
                         Date{10}};
}

TEST(HandoffRecord, NewRecordRoundTripsWithoutRunOrStart) {
    const HandoffRecord record = prepared();
    EXPECT_EQ(record.phase, HandoffPhase::prepared);
    const std::string text = encodeText(record);
    // Comparing the whole text fixes the key order too, and shows that an empty runID and
    // startedAt are left out instead of being written as null.
    EXPECT_EQ(
        text,
        R"({"id":"00000000-0000-4000-8000-000000000001","taskID":"00000000-0000-4000-8000-000000000002",)"
        R"("sourceThread":"t-source","destinationThread":"t-destination",)"
        R"("accountID":"00000000-0000-4000-8000-000000000003","checkpoint":{"completed":"parsed",)"
        R"("remaining":"tests","blockers":"","nextAction":"run tests","workspaceRevision":"abc123",)"
        R"("changedArtifacts":["a.cpp"]},"date":10,"phase":"prepared"})");
    EXPECT_EQ(decodeText<HandoffRecord>(text), record);

    // An explicit null for an optional key must decode to the same record as a missing key.
    auto document = json::parse(text);
    document["runID"] = nullptr;
    document["startedAt"] = nullptr;
    EXPECT_EQ(json::decode<HandoffRecord>(document), record);
    // Phase texts are matched exactly, so a capital letter is enough to make "Prepared" fail.
    for (const char* phase : {"Prepared", "done"}) {
        document["phase"] = phase;
        EXPECT_THROW(json::decode<HandoffRecord>(document), DecodingError) << phase;
    }
    // The valid phase goes back first, so that the missing checkpoint is the only thing left that
    // can throw.
    document["phase"] = "prepared";
    document.erase("checkpoint");
    EXPECT_THROW(json::decode<HandoffRecord>(document), DecodingError);
}

TEST(HandoffRecord, MovesFollowThePhaseTable) {
    const struct {
        HandoffPhase from;
        HandoffPhase to;
        bool allowed;
    } cases[] = {
        {HandoffPhase::prepared, HandoffPhase::submitting, true},
        {HandoffPhase::prepared, HandoffPhase::abandoned, true},
        {HandoffPhase::prepared, HandoffPhase::accepted, false},
        {HandoffPhase::submitting, HandoffPhase::accepted, true},
        {HandoffPhase::submitting, HandoffPhase::uncertain, true},
        {HandoffPhase::submitting, HandoffPhase::started, false},
        {HandoffPhase::accepted, HandoffPhase::started, true},
        {HandoffPhase::accepted, HandoffPhase::abandoned, false},
        {HandoffPhase::uncertain, HandoffPhase::started, true},
        {HandoffPhase::uncertain, HandoffPhase::abandoned, false},
        {HandoffPhase::uncertain, HandoffPhase::submitting, false},
    };
    for (const auto& c : cases) {
        HandoffRecord record = prepared();
        record.phase = c.from;
        // The copy is taken after the phase is set, so the comparison below covers the whole
        // record and not just the phase.
        const HandoffRecord before = record;
        EXPECT_EQ(record.move(c.to, std::nullopt, Date{50}), c.allowed ? Move::applied : Move::refused)
            << enumText(c.from) << " -> " << enumText(c.to);
        EXPECT_EQ(record.phase, c.allowed ? c.to : c.from);
        if (!c.allowed) {
            EXPECT_EQ(record, before);
        }
    }
    // These two phases are ends: no phase in allHandoffPhases can be reached from them.
    for (const HandoffPhase final : {HandoffPhase::started, HandoffPhase::abandoned}) {
        for (const HandoffPhase to : allHandoffPhases)
            EXPECT_FALSE(canMove(final, to));
    }
}

TEST(HandoffRecord, RunsAreSetOnceAndStartsAreTimed) {
    HandoffRecord record = prepared();
    EXPECT_EQ(record.move(HandoffPhase::submitting, uuid(20), Date{20}), Move::applied);
    EXPECT_EQ(record.runID, uuid(20));
    // Repeating the current phase is harmless with the same run or with none, but naming run 21 is
    // refused because run 20 is already set.
    EXPECT_EQ(record.move(HandoffPhase::submitting, uuid(20), Date{21}), Move::unchanged);
    EXPECT_EQ(record.move(HandoffPhase::submitting, std::nullopt, Date{21}), Move::unchanged);
    EXPECT_EQ(record.move(HandoffPhase::submitting, uuid(21), Date{21}), Move::refused);
    // The step from submitting to accepted is allowed by itself; the conflicting run alone gets it
    // refused, and the phase stays put.
    EXPECT_EQ(record.move(HandoffPhase::accepted, uuid(21), Date{22}), Move::refused);
    EXPECT_EQ(record.phase, HandoffPhase::submitting);

    // A move without a run keeps the stored one. The start date stays empty through accepted and
    // takes the date of the move to started, here 30.
    EXPECT_EQ(record.move(HandoffPhase::accepted, std::nullopt, Date{22}), Move::applied);
    EXPECT_FALSE(record.startedAt);
    EXPECT_EQ(record.move(HandoffPhase::started, uuid(20), Date{30}), Move::applied);
    EXPECT_EQ(record.startedAt, Date{30});
    EXPECT_EQ(record.runID, uuid(20));

    // With no run stored yet, naming one while staying in prepared is refused, not reported as
    // unchanged, and the run stays empty.
    HandoffRecord unnamed = prepared();
    EXPECT_EQ(unnamed.move(HandoffPhase::prepared, uuid(20), Date{20}), Move::refused);
    EXPECT_FALSE(unnamed.runID);
}

TEST(HandoffRecord, AnInterruptedSubmissionBecomesUncertain) {
    for (const HandoffPhase phase : allHandoffPhases) {
        HandoffRecord record = prepared();
        // The phase is set directly, past the move rules, so that each phase can be tried,
        // including ones not reachable from prepared in one step.
        record.phase = phase;
        record.settleInterruptedSubmission();
        EXPECT_EQ(record.phase, phase == HandoffPhase::submitting ? HandoffPhase::uncertain : phase);
    }
}

} // namespace
} // namespace corvane::handoffRecordTests
