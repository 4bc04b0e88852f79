/*
 * Checks how CodexSessionLogs turns one rollout file into a CodexThreadState: the latest turn, its
 * phase, the messages, and whether a usage limit stopped it. Content comes from stored fixtures,
 * altered with testing::replacing, or is put together from sessionMeta, event and record lines.
 * The tests separate three outcomes: a known state, a state marked not known with an issue, and an
 * exception for a damaged file. The reconnect functions add conditions on the session's origin and
 * thread, and the last test covers the message text filter of RolloutTurnWalk by itself.
 */
#include "domain/codex/RolloutTurnWalk.hpp"
#include "domain/json/JsonError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

namespace corvane::codexRolloutStateTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::event;
using testing::record;
using testing::sessionMeta;

const std::string thread = testing::fixtureThread;
const std::string firstTurn = "0199a1b3-0000-7000-8000-000000000001";
const std::string secondTurn = "0199a1b3-0000-7000-8000-000000000002";
const std::string noEvidence =
    "Compatibility history has no complete turn evidence; waiting for a supported status source";

Date unix(double seconds) {
    return Date::fromUnixSeconds(seconds);
}

// The reset time in a stop's message is read in the process's zone.
class CodexRolloutState : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so the zone is in force for the
    // whole life of `home`. Each test gets a fixture of its own, and with it its own home.
    testing::ScopedEnvironment zone{"TZ", "UTC"};
    CodexHome home;
};

TEST_F(CodexRolloutState, ARunningTurnIsKnownAndUnfinished) {
    const CodexThreadState state = CodexSessionLogs::state(home.install("desktop-running.jsonl"));
    // The whole state is compared, so fields not set here must still have their defaults: a
    // running turn may carry no finish time, failure or issue.
    CodexThreadState expected{.id = ConversationRef::fromKey(thread)};
    expected.latestTurn = firstTurn;
    expected.latestTurnStartedAt = unix(1757077201);
    expected.messages = {{firstTurn, "Add the export button", unix(1757077201)}};
    expected.workspace = "/Users/sam/src/atlas";
    expected.phase = "running";
    expected.archived = false;
    EXPECT_EQ(state, expected);
}

TEST_F(CodexRolloutState, ACompletedTurnListsEachRecordOfAUserMessageAndTheFinalAnswer) {
    const fs::path rollout = home.install("desktop-completed.jsonl");
    const CodexThreadState state = CodexSessionLogs::state(rollout);
    EXPECT_TRUE(state.known);
    EXPECT_EQ(state.phase, "completed") << "\"error\": null is no error";
    // The half second must survive: finish times are not rounded to whole seconds.
    EXPECT_EQ(state.latestTurnFinishedAt, unix(1757077320.5));
    EXPECT_EQ(state.finalResponse, "Renamed the module and its tests.")
        << "the completion's message is the last word";
    // The same message stands in the file as two records, and both are listed. Equal neighbours
    // are not merged.
    const std::vector<CodexObservedMessage> twice{
        {firstTurn, "Rename the module\nand its tests", unix(1757077201)},
        {firstTurn, "Rename the module\nand its tests", unix(1757077201)}};
    EXPECT_EQ(state.messages, twice);

    // Without the completion's message, the assistant's final answer stands; commentary never does.
    CodexHome::writeFile(
        rollout, testing::replacing(testing::fixture("desktop-completed.jsonl"),
                                    "\"last_agent_message\":\"Renamed the module and its tests.\",", ""));
    EXPECT_EQ(CodexSessionLogs::state(rollout).finalResponse, "Renamed the module.");
    // This starts from the fixture again and not from the file edited above, so the error is the
    // only difference. An error object turns "completed" into "failed", where null did not.
    CodexHome::writeFile(rollout, testing::replacing(testing::fixture("desktop-completed.jsonl"),
                                                     "\"error\":null", "\"error\":{\"message\":\"boom\"}"));
    EXPECT_EQ(CodexSessionLogs::state(rollout).phase, "failed");
}

TEST_F(CodexRolloutState, AFileWithoutTurnEvidenceIsNotKnownButAttributed) {
    // The archived flag follows from the area the file lies in; the running test, using the
    // default area, expects false.
    const fs::path archived = home.install("session-meta-only.jsonl", thread, CodexHome::Area::archived);
    const CodexThreadState state = CodexSessionLogs::state(archived);
    CodexThreadState expected{.id = ConversationRef::fromKey(thread)};
    // Missing turn evidence is not an exception. The state comes back with an issue, and what the
    // first line tells, such as the workspace, is still filled in.
    expected.known = false;
    expected.issue = noEvidence;
    expected.workspace = "/Users/sam/src/atlas";
    expected.archived = true;
    EXPECT_EQ(state, expected);
}

TEST_F(CodexRolloutState, AUsageLimitStopIsEvidenceEvenWhenItsTurnStartedBeforeTheTail) {
    // The failed turn's start lies more than 4 MiB back; the bulky records between carry no
    // marker except the cut one at the top of the tail, which does not parse and is skipped.
    const std::string bulky =
        record("2025-09-05T13:56:00.000Z", "response_item",
               {{"content", {{{"type", "output_text"}, {"text", std::string(100'000, 'x')}}}},
                {"type", "message"},
                {"role", "assistant"},
                {"phase", "commentary"}});
    std::string content =
        sessionMeta(thread, "Codex Desktop") +
        event("2025-09-05T13:55:00.000Z",
              {{"type", "task_started"}, {"turn_id", secondTurn}, {"started_at", 1757080500}});
    // Each record adds a little over 100,000 bytes, so just over fifty of them bring the content
    // past 5 MiB. That leaves the start of the turn outside a 4 MiB tail.
    while (content.size() < 5 * 1024 * 1024)
        content += bulky;
    const std::string failure =
        event("2025-09-05T14:00:00Z",
              {{"type", "task_complete"},
               {"turn_id", secondTurn},
               {"error",
                {{"codex_error_info", "usage_limit_exceeded"},
                 {"message", "You've hit your usage limit, try again at Sep 5th, 2025 3:04 PM."}}}});
    const fs::path rollout = home.write(thread, content + failure);
    const CodexThreadState state = CodexSessionLogs::state(rollout);
    EXPECT_TRUE(state.known) << state.issue.value_or("");
    EXPECT_EQ(state.failedAt, unix(1757080800));
    // The message says 3:04 PM, which is 1757084640 in UTC. The expected value is 60 s later,
    // 15:05:00, so the reset is placed at the end of the minute named.
    EXPECT_EQ(state.resetsAt, unix(1757084700));
    // The id is made from the time of the stop, 14:00:00, and not from the turn, so it stays the
    // same below when the turn id changes.
    EXPECT_EQ(state.failureID, "legacy:1757080800");
    EXPECT_EQ(state.latestTurn, secondTurn) << "a UUID turn id is adopted";
    // The start record lies before the tail, so its time is unknown even though the completion
    // names the turn.
    EXPECT_EQ(state.latestTurnStartedAt, std::nullopt);
    EXPECT_EQ(state.phase, "failed");

    // A turn id that is not a UUID is not adopted, but the stop still counts.
    home.write(thread, content + testing::replacing(failure, secondTurn, "turn-2"));
    const CodexThreadState unnamed = CodexSessionLogs::state(rollout);
    EXPECT_TRUE(unnamed.known);
    EXPECT_EQ(unnamed.latestTurn, std::nullopt);
    // The phase belongs to an adopted turn, so without one it stays empty even though the failure
    // is recorded.
    EXPECT_EQ(unnamed.phase, std::nullopt);
    EXPECT_EQ(unnamed.failureID, "legacy:1757080800");
}

TEST_F(CodexRolloutState, ATurnWithoutAnIdIsNamedByItsStart) {
    struct Case {
        Json started;
        std::optional<std::string> expected;
    };
    // A numeric started_at comes first, then the timestamp of the record. Values of the wrong type
    // count as absent: "soon" is no number and 7 is no string, so the last case falls back to
    // 13:55:00.25, which is 1757080500.25. Whole seconds keep their ".0" in the name.
    const Case cases[] = {
        {{{"type", "task_started"}, {"started_at", 1757080500.5}}, "log:1757080500.5"},
        {{{"type", "task_started"}, {"started_at", 1757080500}}, "log:1757080500.0"},
        {{{"type", "task_started"}}, "log:1757080500.25"}, // the record's own timestamp
        {{{"type", "task_started"}, {"started_at", "soon"}, {"turn_id", 7}}, "log:1757080500.25"},
    };
    for (const Case& c : cases) {
        const fs::path rollout = home.write(thread, sessionMeta(thread, "Codex Desktop") +
                                                        event("2025-09-05T13:55:00.25Z", c.started));
        const CodexThreadState state = CodexSessionLogs::state(rollout);
        EXPECT_EQ(state.latestTurn, c.expected) << c.started.dump();
        EXPECT_EQ(state.phase, "running");
    }
    // With neither an id nor a readable time there is nothing to name the turn by. The start is
    // still evidence, so the state is known.
    const CodexThreadState untimed = CodexSessionLogs::state(
        home.write(thread, sessionMeta(thread, "Codex Desktop") +
                               record("never", "event_msg", {{"type", "task_started"}})));
    EXPECT_EQ(untimed.latestTurn, std::nullopt);
    EXPECT_TRUE(untimed.known);
}

TEST_F(CodexRolloutState, ACompletionOfAnotherTurnOnlyCountsAsEvidence) {
    const std::string started =
        event("2025-09-05T13:55:00Z", {{"type", "task_started"}, {"turn_id", "t1"}, {"root_turn_id", "r1"}});
    struct Case {
        const char* name;
        Json completion;
        std::optional<std::string> phase;
    };
    // A completion is taken for another turn when an id it carries differs from the one at the
    // start. An absent id is no conflict, so a completion without ids closes the running turn. One
    // matching id isn't enough: "other root" has the right turn_id and is still refused because of
    // its root.
    const Case cases[] = {
        {"same turn", {{"type", "task_complete"}, {"turn_id", "t1"}}, "completed"},
        {"no turn id", {{"type", "task_complete"}}, "completed"},
        {"same root", {{"type", "task_complete"}, {"root_turn_id", "r1"}}, "completed"},
        {"other turn", {{"type", "task_complete"}, {"turn_id", "t2"}}, "running"},
        {"other root", {{"type", "task_complete"}, {"turn_id", "t1"}, {"root_turn_id", "r2"}}, "running"},
    };
    for (const Case& c : cases) {
        const fs::path rollout = home.write(thread, sessionMeta(thread, "Codex Desktop") + started +
                                                        event("2025-09-05T13:58:00Z", c.completion));
        const CodexThreadState state = CodexSessionLogs::state(rollout);
        EXPECT_EQ(state.phase, c.phase) << c.name;
        // A completion that is refused must not replace the turn either, so "t1" stays the latest
        // in each case.
        EXPECT_EQ(state.latestTurn, "t1") << c.name;
        EXPECT_TRUE(state.known) << c.name;
    }
    // Before any start, a completion counts as evidence even when it cannot be adopted.
    const CodexThreadState orphan = CodexSessionLogs::state(home.write(
        thread, sessionMeta(thread, "Codex Desktop") +
                    event("2025-09-05T13:58:00Z", {{"type", "task_complete"}, {"turn_id", "t1"}})));
    EXPECT_TRUE(orphan.known);
    // No start has named a turn, and "t1" is not a UUID, so it isn't adopted, like "turn-2" in the
    // usage limit test.
    EXPECT_EQ(orphan.latestTurn, std::nullopt);
}

TEST_F(CodexRolloutState, DamagedFilesFailAndForeignOnesAreMarkedUnsupported) {
    const std::string completed = testing::fixture("desktop-completed.jsonl");
    const fs::path rollout = home.write(thread, completed);
    // The cases below all overwrite this one file, so the sentence with its path can be built
    // once.
    const std::string unreadable = "Couldn't read " + rollout.string() + ".";
    struct Case {
        const char* name;
        std::string content;
        std::string failure;
    };
    // A first line that is not JSON gives the parser's own sentence; the other cases give the one
    // with the path. A broken record fails the read here because it contains "task_started", and a
    // last line without a newline fails as a file still being written.
    const Case cases[] = {
        {"empty file", "", unreadable},
        {"first line not JSON", "{\"timestamp\":\n" + completed, "The given data was not valid JSON."},
        {"first line without payload", "{\"type\":\"session_meta\"}\n", unreadable},
        {"first line without id", testing::replacing(completed, "\"id\":\"" + thread + "\",", ""),
         unreadable},
        {"damaged record", completed + "{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"\n",
         unreadable},
        {"still being written", completed + "{\"type\":", unreadable},
    };
    for (const Case& c : cases) {
        CodexHome::writeFile(rollout, c.content);
        EXPECT_EQ(testing::sentenceOf([&] { CodexSessionLogs::state(rollout); }), c.failure) << c.name;
    }
    // A damaged record without a marker is never looked at.
    CodexHome::writeFile(rollout, completed + "{\"type\":\"response_item\",\"payload\":{\n");
    // This line is just as broken as the "damaged record" case, but its type is "response_item"
    // and it names no turn event, so the file is still read.
    EXPECT_TRUE(CodexSessionLogs::state(rollout).known);

    // The cut line at the end would make the read fail if it were reached. Getting an issue
    // instead shows that the origin is judged from the first line before the rest is looked at.
    CodexHome::writeFile(rollout,
                         testing::replacing(completed, "\"Codex Desktop\"", "\"vscode\"") + "{\"type\":");
    const CodexThreadState foreign = CodexSessionLogs::state(rollout);
    EXPECT_FALSE(foreign.known);
    EXPECT_EQ(foreign.issue, "Unsupported Codex session origin");
    EXPECT_EQ(foreign.workspace, "/Users/sam/src/atlas");
    EXPECT_TRUE(foreign.messages.empty()) << "nothing past the first line is read";
}

TEST_F(CodexRolloutState, AReconnectReadsExecSessionsOnlyWhenTheyCallThemselvesSo) {
    const std::string exec = testing::fixture("exec-session.jsonl");
    struct Case {
        const char* name;
        std::string content;
        std::optional<std::string> issue;
    };
    // An exec session is accepted for a reconnect only if its source is "exec"; with the source
    // missing or different it is unsupported. A desktop session is accepted too.
    const Case cases[] = {
        {"exec session", exec, std::nullopt},
        {"exec without source", testing::replacing(exec, "\"source\":\"exec\",", ""),
         "Unsupported Codex session origin"},
        {"exec from elsewhere", testing::replacing(exec, "\"source\":\"exec\"", "\"source\":\"vscode\""),
         "Unsupported Codex session origin"},
        {"desktop session", testing::fixture("desktop-completed.jsonl"), std::nullopt},
    };
    for (const Case& c : cases) {
        home.write(thread, c.content);
        const CodexThreadState state = home.logs().stateForDesktopReconnect(thread);
        EXPECT_EQ(state.issue, c.issue) << c.name;
        // Known and issue must go together: a case without an expected issue has to be known, and
        // one with an issue must not be.
        EXPECT_EQ(state.known, !c.issue) << c.name;
    }
    EXPECT_TRUE(CodexSessionLogs::state(home.write(thread, exec)).known) << "read alike without a reconnect";

    // The file is readable but was stored for another thread than the one asked for. That is an
    // exception, not an unsupported origin.
    const fs::path other = home.install("exec-session.jsonl", "0199a1b2-0000-7000-8000-00000000000f");
    EXPECT_EQ(testing::sentenceOf([&] { CodexSessionLogs::reconnectState(other, thread); }),
              "Couldn't read " + other.string() + ".");
    // The first record is no longer a session_meta, so nothing in the file says whose session it
    // is, and the read fails. The check takes just the 14 characters of "Couldn't read " and
    // leaves the path open.
    home.write("0199a1b2-0000-7000-8000-00000000000e",
               testing::replacing(exec, "\"session_meta\"", "\"turn_context\""));
    EXPECT_EQ(testing::sentenceOf([&] {
                  home.logs().stateForDesktopReconnect("0199a1b2-0000-7000-8000-00000000000e");
              }).substr(0, 14),
              "Couldn't read ");
    // A thread without any file gets its own sentence, so a caller can tell it from a file that
    // can't be read.
    EXPECT_EQ(testing::sentenceOf([&] { home.logs().stateForDesktopReconnect("missing"); }),
              "Codex has no session log for missing.");
}

TEST(CodexSessionLogsMessageTexts, OnlyInputAndOutputTextsCount) {
    // Of the seven entries three remain, in their order. An image, a text that is a number, an
    // entry without a type and a bare string are dropped without an error. An empty text is kept,
    // since the type decides and not the length.
    const Json entries = Json::parse(R"([{"type":"input_text","text":"a"},{"type":"input_image","text":"b"},
        {"type":"output_text","text":"c"},{"type":"output_text","text":3},{"text":"d"},"e",{"type":"input_text","text":""}])");
    EXPECT_EQ(RolloutTurnWalk::messageTexts(entries), (std::vector<std::string>{"a", "c", ""}));
}

} // namespace
} // namespace corvane::codexRolloutStateTests
