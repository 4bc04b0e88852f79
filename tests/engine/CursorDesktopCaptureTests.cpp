// The evidence the Cursor desktop approval source keeps of its readings, and how a Cursor version
// is qualified from it.

#include "domain/core/Refusal.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/CursorDesktopSourceHarness.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopCaptureTests {
namespace {

using namespace corvane::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using CursorDesktopCaptures = CursorDesktopSourceTest;

// Adds to the shared harness a way to read written captures back from disk, to turn a refusal into
// its text, and to get a capture that passes the checks of qualify(). Tests drive the source with
// readings or store captures directly, then look at what the store holds, so they judge the files
// and not the source's memory.
class CursorDesktopCapturesTest : public CursorDesktopSourceTest {
public:
    // Takes each file name without its extension as the capture's id and loads it through the
    // store. value() throws when there is no capture to give, so a damaged file fails the test
    // instead of lowering the count.
    std::vector<CursorDesktopApprovalCapture> captures() const {
        std::vector<CursorDesktopApprovalCapture> found;
        const auto folderOfCaptures = folder / "cursor" / "desktop-approval-captures";
        // directory_iterator throws on a folder that does not exist, so a missing folder has to be
        // answered here as no captures.
        if (!std::filesystem::exists(folderOfCaptures))
            return found;
        // The iteration order is unspecified, which is why tests that use captures()[0] first
        // assert that there is exactly one.
        for (const auto& entry : std::filesystem::directory_iterator(folderOfCaptures))
            found.push_back(store.capture(entry.path().stem().string()).value());
        return found;
    }

    // The message of the Refusal the operation throws.
    template <class T>
    std::string refusal(asio::awaitable<T> operation) {
        // An exception of another type is not caught here and fails the test, so it cannot pass
        // for a refusal.
        try {
            run(std::move(operation));
        } catch (const Refusal& failure) {
            return failure.what();
        }
        // Returned as text so that the comparison with the expected message fails readably when
        // the operation went through.
        return "no refusal";
    }

    // Meets the conditions of qualify() together, so a test can spoil one field and know that this
    // field caused the refusal. It sets no request kind, and its id is fixed, so the capture
    // written last is the one qualify() finds.
    CursorDesktopApprovalCapture storedCapture(bool matched = true) const {
        CursorDesktopApprovalCapture capture;
        capture.id = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
        capture.date = start;
        capture.cursorVersion = "3.30.8";
        capture.conversationMatchesSelection = true;
        capture.result = "Matched";
        capture.matched = matched;
        capture.complete = true;
        return capture;
    }
};

// Two identical readings leave one capture, filed under the request they matched. The counts run 1
// after the shell card, still 1 after an empty reading with just the shell request pending, and 2
// once an edit request has met two empty readings.
TEST_F(CursorDesktopCapturesTest, EachDistinctSightingOfARequestIsCapturedOnce) {
    registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    scan(recordedReading("ready-shell-card"));
    ASSERT_EQ(captures().size(), 1u);
    EXPECT_EQ(captures()[0].requestID, shellID);
    EXPECT_EQ(captures()[0].result, "Matched");

    // Nothing showing is news only for an edit request.
    scan(emptyReading());
    EXPECT_EQ(captures().size(), 1u);
    registered({.id = otherID, .command = "/home/u/notes/todo.md", .kind = CursorDesktopRequestKind::edit});
    scan(emptyReading());
    scan(emptyReading());
    EXPECT_EQ(captures().size(), 2u);
}

// Counts sightings rather than files. The 199 stored requests give 199 keys, still under 200, so
// the next pass runs and adds two. The pass after that finds the limit reached and captures
// nothing for the new request.
TEST_F(CursorDesktopCapturesTest, ASourceStopsCapturingAt200Keys) {
    std::vector<CursorPendingDesktopCommand> many;
    for (int number = 1; number <= 199; ++number)
        many.push_back(request({.id = requestID(number), .command = "make " + std::to_string(number)}));
    // A rebuilt source starts from the pending file, so the save has to come before build().
    store.savePending(many);
    source = build();
    // Captures that cannot be written still count.
    std::ofstream(folder / "cursor" / "desktop-approval-captures") << "in the way";
    scan(recordedReading("ready-shell-card"));
    registered({.id = shellID});
    registered({.id = otherID, .command = "make more"});
    scan(recordedReading("ready-shell-card")); // the limit is checked once per pass: 201 keys

    // With the obstacle gone a capture could be written again, so the empty folder below shows the
    // limit at work and not a failed write. The earlier sightings are not written late either.
    std::filesystem::remove(folder / "cursor" / "desktop-approval-captures");
    registered({.id = requestID(500), .command = "make again"});
    scan(recordedReading("ready-shell-card"));
    EXPECT_THAT(captures(), IsEmpty());
}

// No request is registered here, so a sighting is told apart by the cards on screen and not by a
// request.
TEST_F(CursorDesktopCapturesTest, UnregisteredCardsAreCapturedOncePerSetOfCards) {
    scan(recordedReading("ready-shell-card"));
    // Time passing does not turn the same cards into a new sighting.
    clock.advance(5);
    scan(recordedReading("ready-shell-card"));
    ASSERT_EQ(captures().size(), 1u);
    // No request matched, so there is none to name; the result carries the reason instead.
    EXPECT_EQ(captures()[0].requestID, std::nullopt);
    EXPECT_EQ(captures()[0].result,
              "No verified hook registration: This Cursor command does not match a verified request");

    clock.advance(5);
    scan(recordedReading("ambiguous-command"));
    EXPECT_EQ(captures().size(), 2u);
}

TEST_F(CursorDesktopCapturesTest, OnlyACompleteMatchedCaptureInTheSelectionQualifies) {
    const std::string invalid = "Only a complete matched Corvane capture can qualify desktop approvals";
    const struct {
        std::string name;
        std::function<void(CursorDesktopApprovalCapture&)> change;
    } refused[] = {
        {"unmatched", [](auto& capture) { capture.matched = false; }},
        {"incomplete", [](auto& capture) { capture.complete = false; }},
        {"another conversation", [](auto& capture) { capture.conversationMatchesSelection = false; }},
        {"no version", [](auto& capture) { capture.cursorVersion.clear(); }},
    };
    // Each row starts from a fresh valid capture, so the faults do not add up from row to row.
    for (const auto& row : refused) {
        CursorDesktopApprovalCapture capture = storedCapture();
        row.change(capture);
        store.writeCapture(capture);
        EXPECT_EQ(refusal(source->qualify(capture.id)), invalid) << row.name;
    }
    // An id under which nothing was stored gets the same message as an unfit capture.
    EXPECT_EQ(refusal(source->qualify("5b1f0c9e-0000-4000-8000-000000000000")), invalid);
    EXPECT_EQ(run(source->qualifiedVersion()), std::nullopt);

    // Without a kind it qualifies shell requests.
    store.writeCapture(storedCapture());
    // Separates the time of qualifying from the date of the capture: the capture keeps start,
    // while qualifiedAt must be start plus 10.
    clock.advance(10);
    const CursorDesktopApprovalQualification qualification = run(source->qualify(storedCapture().id));
    EXPECT_EQ(qualification, (CursorDesktopApprovalQualification{.cursorVersion = "3.30.8",
                                                                 .captureID = storedCapture().id,
                                                                 .qualifiedAt = start.advanced(10),
                                                                 .kind = CursorDesktopRequestKind::shell}));
    EXPECT_EQ(run(source->qualifiedVersion()), "3.30.8");
    // Shell and edit requests are qualified apart, so this capture says nothing about edits.
    EXPECT_EQ(run(source->qualifiedEditVersion()), std::nullopt);
    // A new source finds it in the store.
    source = build();
    EXPECT_EQ(run(source->qualifiedVersion()), "3.30.8");
}

// The source reads the window twice, checks the matched request once with the harness, and then
// stores the capture that the qualification names.
TEST_F(CursorDesktopCapturesTest, TheCardShowingNowQualifiesWhenTwoReadingsAgree) {
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    // The one queued reading answers both scans, so the two agree.
    surface->readings = {recordedReading("ready-shell-card")};
    const CursorDesktopApprovalQualification qualification = run(source->qualifyCurrentPrompt());
    EXPECT_EQ(qualification.cursorVersion, "3.30.8");
    EXPECT_EQ(qualification.kind, CursorDesktopRequestKind::shell);
    EXPECT_EQ(run(source->qualifiedVersion()), "3.30.8");
    EXPECT_THAT(surface->calls, ElementsAre("scan", "scan"));
    EXPECT_THAT(revalidated, ElementsAre(command));
    ASSERT_EQ(captures().size(), 1u);
    EXPECT_EQ(captures()[0].id, qualification.captureID);
    // The card is announced for review, and the source can press it.
    const AgentPrompt announced = CursorDesktopApprovalSource::prompt(command, false);
    EXPECT_THAT(live(), ElementsAre(announced));
    EXPECT_EQ(approve(announced), ApprovalOutcome(approvalOutcome::Sent{}));
}

TEST_F(CursorDesktopCapturesTest, TheCardShowingNowIsRefusedOnAnyDoubt) {
    const std::string showOne = "Show one recognized Run prompt with a verified native hook";
    const std::string changed = "Cursor's waiting prompt changed; review it again";
    CursorDesktopScan unknownVersion = recordedReading("ready-shell-card");
    unknownVersion.cursorVersion = "unknown";
    CursorDesktopScan newerVersion = recordedReading("ready-shell-card");
    newerVersion.cursorVersion = "3.31.0";
    // The readings answer successive scans. A fault visible in the first reading, or a request no
    // longer current, asks the user to show a prompt; a fault in the second says that the prompt
    // changed.
    const struct {
        std::string name;
        std::deque<CursorDesktopScan> readings;
        std::string refusal;
        bool paused = false;
        bool current = true;
    } cases[] = {
        {"paused", {recordedReading("ready-shell-card")}, "Resume Corvane before this check", true},
        {"version unknown", {unknownVersion}, showOne},
        {"no card", {emptyReading()}, showOne},
        {"not current", {recordedReading("ready-shell-card")}, showOne, false, false},
        {"card vanished", {recordedReading("ready-shell-card"), emptyReading()}, changed},
        {"Cursor updated", {recordedReading("ready-shell-card"), newerVersion}, changed},
        {"window unreadable",
         {recordedReading("ready-shell-card"), readingWithIssue("Cursor is not running")},
         changed},
    };
    // Registered before the loop, so that no row is refused merely for want of a request.
    registered({.id = shellID});
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Set for each row, because the pause of the first row would otherwise refuse the later
        // ones too.
        run(source->setPaused(row.paused));
        current = row.current;
        surface->readings = row.readings;
        EXPECT_EQ(refusal(source->qualifyCurrentPrompt()), row.refusal);
    }
    // Even the rows that failed at the second reading left no capture, no announced card and no
    // version behind.
    EXPECT_THAT(captures(), IsEmpty());
    EXPECT_THAT(live(), IsEmpty());
    EXPECT_EQ(run(source->qualifiedVersion()), std::nullopt);
}

TEST_F(CursorDesktopCapturesTest, TheCapabilityTellsWhetherRunWasPressedOnTheVersion) {
    EXPECT_EQ(run(source->approvalCapability("3.30.8")),
              (AgentCapability{.qualified = true, .reason = "Answering Cursor 3.30.8 prompts"}));

    const auto record = [](CursorDesktopApprovalRecord::State state, std::string version) {
        return CursorDesktopApprovalRecord{.requestID = platform::randomUuid(),
                                           .conversationID = std::string(fixtureConversation),
                                           .commandDigest = "d",
                                           .state = state,
                                           .date = start,
                                           .cursorVersion = std::move(version)};
    };
    using State = CursorDesktopApprovalRecord::State;
    // For 3.30.8 there are an unsettled and an uncertain press, which do not count as pressed; the
    // settled press belongs to 3.29.9 and changes the text of that version alone.
    store.save({record(State::uncertain, "3.30.8"), record(State::pressing, "3.30.8"),
                record(State::pressed, "3.29.9")},
               start);
    EXPECT_EQ(run(source->approvalCapability("3.30.8")).reason, "Answering Cursor 3.30.8 prompts");
    EXPECT_EQ(run(source->approvalCapability("3.29.9")).reason,
              "Answering Cursor 3.29.9 prompts; Run pressed on this version");

    // The same source answers differently at once, so it reads the records for each answer.
    // Unreadable records take the capability away rather than counting as no records.
    std::ofstream(folder / "cursor" / "desktop-approvals.json") << "damaged";
    EXPECT_EQ(run(source->approvalCapability("3.30.8")),
              (AgentCapability{.qualified = false, .reason = "The native approval journal is unavailable"}));
}

} // namespace
} // namespace corvane::cursorDesktopCaptureTests
