// The guarded Run press of the Cursor desktop approval source: every way it refuses, what it
// leaves in the Run records, and the whole road from a recorded card to one press.

#include "tests/engine/CursorDesktopSourceHarness.hpp"
#include "tests/support/ScopedFileSizeLimit.hpp"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::cursorDesktopRunPressTests {
namespace {

using namespace corvane::testing;
using State = CursorDesktopApprovalRecord::State;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One message covers whatever fails at the last check before the press: the harness saying the
// request is no longer current, a pause or a resolve in the meantime, or an edit target that now
// leads elsewhere.
const std::string changedBeforeRun = "Cursor account, workspace or conversation changed before Run";

ApprovalOutcome failed(std::string text) {
    return approvalOutcome::Failed{std::move(text)};
}

// One way the press can go, after the card of a shell request was announced.
struct PressCase {
    // Also becomes the test's name, so it has to stay unique among the rows even after punctuation
    // is replaced.
    std::string name;
    // Runs after the card was announced and before the approval, which is where the world may
    // change under the source.
    std::function<void(CursorDesktopSourceTest&)> meanwhile = [](CursorDesktopSourceTest&) {};
    ApprovalOutcome outcome;
    // Counts how often the surface was asked to press, so a press it refused counts as well.
    std::size_t presses = 0;
    // The Run records afterwards; none where the test left them unreadable.
    std::optional<std::vector<State>> records = std::vector<State>{};
    // A shell request stays in the table after a press, so 1 is the normal value even for a
    // successful row; only resolving or stopping brings it to 0 here.
    std::size_t pending = 1;
    // From the second attempt on the source presses nothing, whatever the records say.
    int attempt = 1;
    bool observeOnly = false;
    // Makes writing fail during the approval, to show that no press happens without a recorded
    // intent.
    bool unwritableStore = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PressCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const PressCase& row, std::ostream* out) {
    *out << row.name;
}

// Leaves text that the store cannot read as records, so store.records() throws afterwards.
void damageRecords(CursorDesktopSourceTest& test) {
    std::ofstream(test.folder / "cursor" / "desktop-approvals.json") << "not a record";
}

class CursorDesktopRunPress : public CursorDesktopSourceTest,
                              public ::testing::WithParamInterface<PressCase> {};

// Each row takes the same road: register, announce by a scan, disturb, approve. Afterwards the
// outcome, the requests to the surface, the records and the pending table are compared, since a
// right answer with a wrong record would still allow a second press later.
TEST_P(CursorDesktopRunPress, PressesOnlyWhenEveryCheckHoldsAndSettlesItsRecord) {
    const PressCase& row = GetParam();
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    AgentPrompt announced = CursorDesktopApprovalSource::prompt(command, false);
    // Set on the prompt after it was built, so the card itself is announced normally and just the
    // approval sees the flag.
    announced.observeOnly = row.observeOnly;
    row.meanwhile(*this);

    // The limit surrounds the approval alone, because the registration and the scan above need to
    // write their files.
    std::optional<ScopedFileSizeLimit> limit;
    if (row.unwritableStore)
        limit.emplace(16);
    EXPECT_EQ(approve(announced, row.attempt), row.outcome);
    limit.reset();

    EXPECT_EQ(surface->presses(), row.presses);
    // A row without records expects the file to be still unreadable: the source must neither
    // repair nor replace it, as that would lose the trace of an earlier press.
    if (row.records)
        EXPECT_EQ(recordStates(), *row.records);
    else
        EXPECT_ANY_THROW(store.records()); // left as found
    EXPECT_EQ(run(source->pendingCount()), row.pending);
}

// The defaults of PressCase stand for nothing pressed, no record left and the request still
// pending, so a row names just what differs. Where a row disturbs nothing and sets no flag, the
// press goes through.
INSTANTIATE_TEST_SUITE_P(
    EveryRowOfTheFailureTable, CursorDesktopRunPress,
    ::testing::Values(
        PressCase{.name = "second attempt",
                  .outcome = failed("Run was pressed once and Cursor still shows the card; check Cursor"),
                  .attempt = 2},
        PressCase{.name = "stopped",
                  .meanwhile = [](auto& test) { test.run(test.source->stop()); },
                  .outcome = approvalOutcome::NotShowing{},
                  .pending = 0},
        PressCase{.name = "observe-only",
                  .meanwhile = damageRecords, // never read
                  .outcome = approvalOutcome::NotShowing{},
                  .records = std::nullopt,
                  .observeOnly = true},
        PressCase{.name = "not announced",
                  .meanwhile =
                      [](auto& test) { test.scan(CursorDesktopSourceTest::emptyReading(otherConversation)); },
                  .outcome = approvalOutcome::NotShowing{}},
        PressCase{.name = "resolved",
                  .meanwhile =
                      [](auto& test) {
                          // Generation and command both match the registered request, so it leaves
                          // the table while its card was already announced.
                          test.run(test.source->resolve(std::string(fixtureConversation), "g1", "ls -la"));
                      },
                  .outcome = approvalOutcome::NotShowing{},
                  .pending = 0},
        PressCase{.name = "paused",
                  .meanwhile = [](auto& test) { test.run(test.source->setPaused(true)); },
                  .outcome = failed("Corvane was paused before Run")},
        PressCase{.name = "damaged records",
                  .meanwhile = damageRecords,
                  .outcome = failed("The desktop approval journal is unavailable"),
                  .records = std::nullopt},
        PressCase{.name = "interrupted earlier press",
                  .meanwhile =
                      [](auto& test) {
                          // The state a process leaves when it ends between writing the intent and
                          // settling it. Nobody knows whether Run was pressed, so the request is
                          // refused and the record stays as it is.
                          test.store.save(
                              {CursorDesktopApprovalRecord{.requestID = shellID,
                                                           .conversationID = std::string(fixtureConversation),
                                                           .commandDigest = "d",
                                                           .state = State::pressing,
                                                           .date = CursorDesktopSourceTest::start}},
                              CursorDesktopSourceTest::start);
                      },
                  .outcome = failed("Run was already attempted for this request; check Cursor"),
                  .records = std::vector{State::pressing}},
        PressCase{.name = "not current",
                  .meanwhile = [](auto& test) { test.current = false; },
                  .outcome = failed(changedBeforeRun)},
        PressCase{.name = "paused while revalidating",
                  .meanwhile =
                      [](auto& test) {
                          // The pause arrives while the approval is suspended in revalidation,
                          // after the first check for a pause has passed. The source has to look
                          // again afterwards, and the message differs from that of a pause set
                          // beforehand.
                          test.whileRevalidating = [&test]() -> asio::awaitable<void> {
                              co_await test.source->setPaused(true);
                          };
                      },
                  .outcome = failed(changedBeforeRun)},
        PressCase{.name = "resolved while revalidating",
                  .meanwhile =
                      [](auto& test) {
                          // The same gap as above, but here the request itself disappears, so the
                          // source must look it up again after the wait instead of trusting what
                          // it found before.
                          test.whileRevalidating = [&test]() -> asio::awaitable<void> {
                              co_await test.source->resolveConversation(std::string(fixtureConversation));
                          };
                      },
                  .outcome = failed(changedBeforeRun),
                  .pending = 0},
        PressCase{.name = "unwritable store",
                  .outcome = failed("Could not record Run intent; nothing was pressed"),
                  .unwritableStore = true},
        PressCase{.name = "refused by the surface",
                  .meanwhile =
                      [](auto& test) {
                          // A refusal by the surface means that nothing was pressed. The intent
                          // written beforehand is taken back, which is why this row expects one
                          // request to the surface and no record.
                          test.surface->pressAnswers = {
                              cursorRunPress::Refused{"Cursor's Run control changed before pressing"}};
                      },
                  .outcome = failed("Cursor's Run control changed before pressing"),
                  .presses = 1},
        PressCase{.name = "uncertain",
                  .meanwhile =
                      [](auto& test) {
                          // Here the press may have happened, so the record stays as uncertain and
                          // the surface's reason is put into the message for the user.
                          test.surface->pressAnswers = {
                              cursorRunPress::Uncertain{"Accessibility returned -25204"}};
                      },
                  .outcome = failed(
                      "Run may have been pressed (Accessibility returned -25204); check Cursor before "
                      "answering"),
                  .presses = 1,
                  .records = std::vector{State::uncertain}},
        PressCase{
            .name = "card gone",
            .meanwhile = [](auto& test) { test.surface->pressAnswers = {cursorRunPress::NotShowing{}}; },
            .outcome = approvalOutcome::NotShowing{},
            .presses = 1},
        PressCase{.name = "pressed",
                  .outcome = approvalOutcome::Sent{},
                  .presses = 1,
                  .records = std::vector{State::pressed}}),
    [](const auto& instance) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "observe-only" becomes "observe_only".
        std::string name = instance.param.name;
        // The cast is needed because isalnum is undefined for negative values, which a plain char
        // may hold.
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

// If the intent were written after the press, a crash in between would leave no trace and the
// request could be pressed again.
TEST_F(CursorDesktopSourceTest, TheIntentIsOnDiskBeforeTheSurfaceIsAskedToPress) {
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    std::vector<CursorDesktopApprovalRecord> onDisk;
    // Reads the store from inside the press request, the one moment at which the order of writing
    // and pressing can be seen.
    surface->onPress = [&](const CursorPendingDesktopCommand&) { onDisk = store.records(); };
    // Moves the record's date away from the registration: it must be start plus 1, the time of the
    // approval.
    clock.advance(1);
    EXPECT_EQ(approve(CursorDesktopApprovalSource::prompt(command, false)),
              ApprovalOutcome(approvalOutcome::Sent{}));
    EXPECT_THAT(onDisk,
                ElementsAre(CursorDesktopApprovalRecord{.requestID = shellID,
                                                        .conversationID = std::string(fixtureConversation),
                                                        .commandDigest = command.commandDigest(),
                                                        .state = State::pressing,
                                                        .date = start.advanced(1),
                                                        .cursorVersion = "3.30.8"}));
    // The request is revalidated once for the press, not once per check.
    EXPECT_THAT(revalidated, ElementsAre(command));
}

// Three approvals, two presses: the first is refused and leaves no record, the second is uncertain
// and leaves one, and the third is stopped by that record before the surface is asked.
TEST_F(CursorDesktopSourceTest, OnlyAPressThatSurelyDidNothingMayBeTriedAgain) {
    const CursorPendingDesktopCommand command = registered({.id = shellID});
    scan(recordedReading("ready-shell-card"));
    const AgentPrompt announced = CursorDesktopApprovalSource::prompt(command, false);

    // The answers are used up in order, one for each press request.
    surface->pressAnswers = {cursorRunPress::Refused{"Cursor's card no longer matches this request"},
                             cursorRunPress::Uncertain{"Accessibility returned -25204"}};
    EXPECT_EQ(approve(announced), failed("Cursor's card no longer matches this request"));
    EXPECT_THAT(store.records(), IsEmpty());
    EXPECT_EQ(
        approve(announced),
        failed("Run may have been pressed (Accessibility returned -25204); check Cursor before answering"));
    // The record blocks this one, not the attempt number; a second attempt would be answered with
    // a different message.
    EXPECT_EQ(approve(announced), failed("Run was already attempted for this request; check Cursor"));
    EXPECT_EQ(surface->presses(), 2u);
    EXPECT_EQ(recordStates(), std::vector{State::uncertain});
}

TEST_F(CursorDesktopSourceTest, APressedEditIsAnsweredAtOnce) {
    const CursorPendingDesktopCommand command =
        registered({.id = shellID, .command = editTarget(), .kind = CursorDesktopRequestKind::edit});
    scan(recordedReading("ready-edit-prompt"));
    EXPECT_EQ(approve(CursorDesktopApprovalSource::prompt(command, false)),
              ApprovalOutcome(approvalOutcome::Sent{}));
    // A pressed shell request stays pending, but an edit leaves the table with the press itself,
    // without waiting for a resolve.
    EXPECT_THAT(storedPending(), IsEmpty());
    EXPECT_EQ(recordStates(), std::vector{State::pressed});
}

// The path keeps its text throughout, so comparing strings would notice nothing; the source has to
// resolve the path again just before the press.
TEST_F(CursorDesktopSourceTest, AnEditTargetSwappedForALinkIntoAProtectedPlaceIsNotPressed) {
    const std::string target = editTarget();
    const CursorPendingDesktopCommand command =
        registered({.id = shellID, .command = target, .kind = CursorDesktopRequestKind::edit});
    scan(recordedReading("ready-edit-prompt"));

    // Verified at registration; then the folder becomes a link to the shell's settings.
    std::filesystem::create_directories(home / ".ssh");
    // The real folder has to make way first, since a link cannot be created under a name already
    // in use.
    std::filesystem::rename(home / "notes", home / "notes-before");
    std::filesystem::create_directory_symlink(home / ".ssh", home / "notes");

    EXPECT_EQ(approve(CursorDesktopApprovalSource::prompt(command, false)), failed(changedBeforeRun));
    EXPECT_EQ(surface->presses(), 0u);
    // The target is checked before the intent is written, so the refusal leaves no record behind.
    EXPECT_THAT(store.records(), IsEmpty());
}

// Runs the source under the engine instead of calling approve() directly, so the scheduler decides
// when to press and when to try again.
TEST_F(CursorDesktopSourceTest, ARecordedCardIsPressedOnceAtTheEndOfItsCountdown) {
    run(engine->registerResponder(source, SourceID::cursorDesktop));
    // Turns the finished entries into short text. The list keeps growing through the test, so the
    // last check also sees the first request's entry.
    const auto outcomes = [this] {
        std::vector<std::string> labels;
        for (const ActivityEntry& entry : finished->values)
            labels.push_back(entry.summary + ": " + outcomeLabel(entry.outcome));
        return labels;
    };
    // The scan announces the card and starts the wait; two seconds later the tick finds the
    // countdown over and presses.
    const auto countDown = [this] {
        scan(recordedReading("ready-shell-card"));
        clock.advance(2);
        run(engine->tick());
    };

    // Pressed at the end of the countdown; the card then goes from Cursor's window.
    registered({.id = shellID});
    countDown();
    EXPECT_EQ(surface->presses(), 1u);
    EXPECT_EQ(recordStates(), std::vector{State::pressed});
    clock.advance(1);
    // The press alone does not finish the prompt. It counts as approved once a later reading no
    // longer shows the card.
    scan(emptyReading());
    run(engine->tick());
    EXPECT_THAT(outcomes(), ElementsAre("Shell: ls -la: Approved"));
    EXPECT_THAT(live(), IsEmpty());

    // Another request's card stays after its press: the scheduler's second attempt presses
    // nothing and leaves the card to the user.
    clock.advance(60);
    // The clock stands at 2 + 1 + 60 = 63 seconds, so this request is received now.
    registered({.id = otherID, .receivedAt = 63});
    countDown();
    // The card is shown again each second, which gives the scheduler time and reason for its
    // second attempt.
    for (int second = 0; second < 7; ++second) {
        clock.advance(1);
        scan(recordedReading("ready-shell-card"));
        run(engine->tick());
    }
    // One press for each of the two requests; the second attempt added none.
    EXPECT_EQ(surface->presses(), 2u);
    const std::vector<LivePrompt> prompts = run(engine->snapshot()).prompts;
    ASSERT_EQ(prompts.size(), 1u);
    // The source's refusal of the second attempt reaches the user word for word as the reason for
    // holding the card.
    EXPECT_EQ(prompts[0].phase,
              PromptPhase(promptPhase::Held{holdReason::NeedsYou{needsYouReason::ApprovalFailed{
                  "Run was pressed once and Cursor still shows the card; check Cursor"}}}));
    // The held card is not finished, so no entry is added for the second request.
    EXPECT_THAT(outcomes(), ElementsAre("Shell: ls -la: Approved"));
}

} // namespace
} // namespace corvane::cursorDesktopRunPressTests
