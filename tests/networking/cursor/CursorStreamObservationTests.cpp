// The JSON event stream of a managed run: what its lines prove, and the run's work state while
// its child lives and after it has ended.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorStreamObservation.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/networking/cursor/CursorRunsHome.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace corvane::cursorStreamObservationTests {
namespace {

namespace fs = std::filesystem;
using Phase = CodexWorkState::Phase;
using testing::CursorRunsHome;
using testing::ScopedEnvironment;

// Lower case here, upper case in the system line below: the session must be recognised as the same
// chat whatever the case of its letters.
constexpr std::string_view chat = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
const std::string system = R"({"type":"system","session_id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF"})";
const std::string assistant = R"({"type":"assistant","request_id":"req-1","message":{"content":"Working"}})";

// The text is pasted in as it stands, so it must be finished JSON members without the outer
// braces, such as "subtype":"success".
std::string result(std::string_view fields) {
    return R"({"type":"result",)" + std::string(fields) + "}";
}

TEST(CursorStreamObservation, FoldsTheLinesOfOneTurn) {
    // Covers several rules in one stream: the empty line is skipped, the later request id "req-2"
    // replaces "req-1", and a line of unknown type after the result changes nothing.
    const auto observed = CursorStreamObservation::parse(
        system + "\n\n" + assistant + "\n" +
            result(R"("subtype":"success","result":"Done","request_id":"req-2")") + "\n" +
            R"({"type":"other"})" + "\n",
        chat);
    // Fields not named here keep their defaults and are compared as well, so this also checks that
    // no usage failure was reported.
    EXPECT_EQ(observed, (CursorStreamObservation{.identityConfirmed = true,
                                                 .executionSeen = true,
                                                 .generationID = "req-2",
                                                 .terminal = Phase::completed,
                                                 .finalText = "Done"}));
    EXPECT_EQ(CursorStreamObservation::parse("", chat), CursorStreamObservation{});
}

// Success needs the subtype "success" and no is_error that is the boolean true. The string "true"
// doesn't count as an error, while a missing subtype fails the turn even when is_error is false.
TEST(CursorStreamObservation, ATurnCompletesOnlyOnASuccessThatIsNoError) {
    const std::vector<std::pair<std::string, Phase>> cases = {
        {R"("subtype":"success")", Phase::completed},
        {R"("subtype":"success","is_error":false)", Phase::completed},
        {R"("subtype":"success","is_error":"true")", Phase::completed},
        {R"("subtype":"success","is_error":true)", Phase::failed},
        {R"("subtype":"error","is_error":false)", Phase::failed},
        {R"("is_error":false)", Phase::failed},
    };
    for (const auto& [fields, phase] : cases)
        EXPECT_EQ(CursorStreamObservation::parse(result(fields) + "\n", chat).terminal, phase) << fields;

    // This line has no newline at its end and is still read: a last line counts once it is
    // complete JSON. Only the code given here is kept as a usage failure, not the similar one
    // checked next.
    const auto limited =
        CursorStreamObservation::parse(result(R"("error_code":"FREE_USER_USAGE_LIMIT")"), chat);
    EXPECT_EQ(limited.usageFailureCode, "FREE_USER_USAGE_LIMIT");
    EXPECT_EQ(CursorStreamObservation::parse(result(R"("error_code":"usage_limit_exceeded")"), chat)
                  .usageFailureCode,
              std::nullopt);
}

TEST(CursorStreamObservation, DistrustsWhatCannotBeRead) {
    const std::string cut = R"({"type":"assistant","mess)";
    // An unreadable last line without a newline may still be in the middle of being written, so it
    // is passed over and the lines before it count. The same text followed by a newline, checked
    // below, is finished and therefore invalid.
    EXPECT_TRUE(CursorStreamObservation::parse(system + "\n" + cut, chat).identityConfirmed);
    // True only for a DataFault of the invalid kind. A parse that succeeds or a fault of another
    // kind gives false, and other exceptions escape and fail the test.
    const auto invalid = [](const std::string& bytes) {
        try {
            CursorStreamObservation::parse(bytes, chat);
        } catch (const DataFault& error) {
            return error.kind() == DataFault::invalid;
        }
        return false;
    };
    EXPECT_TRUE(invalid(system + "\n" + cut + "\n"));
    EXPECT_TRUE(invalid("[1]\n"));
    // Well-formed, but its session id belongs to another chat.
    EXPECT_TRUE(invalid(R"({"session_id":"00000000-0000-4000-8000-000000000000"})"));
    try {
        // Two results are refused even when they say the same, and this is a Refusal, not a
        // DataFault.
        CursorStreamObservation::parse(
            result("\"subtype\":\"success\"") + "\n" + result("\"subtype\":\"success\""), chat);
        ADD_FAILURE() << "two results were accepted";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Cursor produced multiple terminal turns");
    }
    try {
        // The line is 1,048,586 bytes long without its newline: 1,048,576 of padding and 10 of
        // JSON around it. It is valid JSON, so only its length can be at fault.
        CursorStreamObservation::parse(R"({"pad":")" + std::string(1024 * 1024, 'x') + "\"}\n", chat);
        ADD_FAILURE() << "a line over 1 MiB was accepted";
    } catch (const DataFault& error) {
        EXPECT_EQ(error.kind(), DataFault::tooLarge);
    }
}

class CursorRunObservationTest : public ::testing::Test {
protected:
    // Launches the fake with the stream; it lives on for `linger` seconds after its last line.
    CursorManagedRun launch(const std::vector<std::string>& lines, const std::string& linger) {
        // Both variables need to last only until the launch returns, because the child gets its
        // environment when it starts.
        const ScopedEnvironment stream("FAKE_AGENT_STREAM", home.stream(lines).string());
        const ScopedEnvironment sleep("FAKE_AGENT_SLEEP", linger);
        home.launcher().launch(home.target(), "Do the work", runID);
        return home.runs().record(runID);
    }

    const Uuid runID = platform::randomUuid();
    CursorRunsHome home;
};

// Follows one run through both states. The child lingers for 1.5 seconds after its result line,
// which leaves time to see that a finished answer alone doesn't end the run.
TEST_F(CursorRunObservationTest, ARunIsRunningWhileItsChildLivesThenShowsItsEnd) {
    const auto run = launch({system, assistant, result(R"("subtype":"success","result":"Done")")}, "1.5");
    ASSERT_TRUE(run.process);
    // Once the result line is out the child still lives: the run reads as running.
    testing::eventually([&] { return home.runs().observe(run, home.clock().now()).finalResponse == "Done"; });
    // The manual clock stands still until it is advanced, so this is also the time that the
    // observations in the loop above were given.
    const Date seen = home.clock().now();
    EXPECT_EQ(home.runs().observe(run, seen).phase, Phase::running);
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));

    // Moves the clock so that a time taken at a later observation would differ from the first
    // sighting.
    home.clock().advance(10);
    const CursorManagedRun recorded = home.runs().record(runID);
    // Observing the run wrote this time into its record; the earlier copy in run is not updated,
    // hence the fresh read.
    EXPECT_EQ(recorded.executionObservedAt, seen);
    const CodexWorkState state = home.runs().observe(recorded, home.clock().now());
    EXPECT_EQ(state.phase, Phase::completed);
    EXPECT_TRUE(state.thread.known);
    // The result line carries no request id, so the turn keeps the one from the assistant line.
    EXPECT_EQ(state.thread.latestTurn, "req-1");
    EXPECT_EQ(state.thread.messages, (std::vector<CodexObservedMessage>{
                                         {.turn = "req-1", .text = "Do the work", .startedAt = seen}}));
    EXPECT_EQ(state.workspace, home.workspace().string());
    EXPECT_EQ(state.thread.id.key(), home.target().key());
    // The first sighting stays recorded.
    EXPECT_EQ(home.runs().record(runID).executionObservedAt, seen);

    // Another process instance under the same pid is not this run's child.
    CursorManagedRun replaced = recorded;
    // Changes the start time by one microsecond and wraps 999,999 to 0, so the value differs but
    // stays in range.
    replaced.process->startedMicroseconds = (replaced.process->startedMicroseconds + 1) % 1000000;
    EXPECT_EQ(home.runs().observe(replaced, home.clock().now()).phase, Phase::completed);
}

TEST_F(CursorRunObservationTest, AUsageLimitStopNamesItsTurn) {
    const std::string system2 = R"({"type":"system","session_id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff"})";
    // Without a request id there is no turn to name the failure after; the expected failure id is
    // built from the process key and the usage code instead.
    const std::string noRequest = R"({"type":"assistant"})";
    const auto run = launch(
        {system2, noRequest, result(R"("subtype":"error","error_code":"FREE_USER_USAGE_LIMIT")")}, "0");
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));
    // Called for what it leaves in the record. The record is then read again, so the second
    // observation starts from the stored state.
    home.runs().observe(run, home.clock().now());
    const CodexWorkState state = home.runs().observe(home.runs().record(runID), home.clock().now());
    EXPECT_EQ(state.phase, Phase::failed);
    EXPECT_EQ(state.thread.failureID, "cursor-cli:" + run.process->key() + ":FREE_USER_USAGE_LIMIT");
    EXPECT_EQ(state.thread.failedAt, home.clock().now());
}

TEST_F(CursorRunObservationTest, AStreamLongerThanAnyReadBoundIsObserved) {
    // About 5 MiB of assistant lines before the result: read piece by piece, line by line.
    const std::string filler = R"({"type":"assistant","message":")" + std::string(64 * 1024, 'x') + "\"}";
    std::vector<std::string> lines{system};
    // The system line counts as one of the lines. A filler line has 65,569 bytes, so the loop
    // stops at 80 lines, 79 of them filler, or about 4.9 MiB. Each line stays far below the 1 MiB
    // limit for a single line; only their sum is large.
    while (lines.size() * filler.size() < 5 * 1024 * 1024)
        lines.push_back(filler);
    lines.push_back(result(R"("subtype":"success","result":"Done")"));
    const auto run = launch(lines, "0");
    ASSERT_TRUE(CursorRunsHome::awaitGone(run.process->pid));
    const CodexWorkState state = home.runs().observe(run, home.clock().now());
    EXPECT_EQ(state.phase, Phase::completed);
    EXPECT_EQ(state.finalResponse, "Done");
}

} // namespace
} // namespace corvane::cursorStreamObservationTests
