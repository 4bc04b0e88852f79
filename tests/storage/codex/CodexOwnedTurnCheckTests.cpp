/*
 * Tests ownedCLITurnStopped(), which judges from a rollout whether the latest turn of a
 * command-line run has stopped and was started by exactly the given message in the given
 * workspace. The tests take one fixture rollout that is accepted as it stands, edit its text
 * around known markers and file it in a temporary Codex home. A refusal can thus be traced to the
 * edit or to the way the file was stored. Three outcomes are kept apart: true, false for any
 * doubt, and a DecodingError for a line that is not JSON.
 */
#include "domain/json/JsonError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/storage/codex/CodexHome.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::codexOwnedTurnCheckTests {
namespace {

namespace fs = std::filesystem;
using testing::CodexHome;
using testing::replacing;
using Area = CodexHome::Area;

const std::string thread = testing::fixtureThread;
const std::string workspace = "/Users/sam/src/atlas";
const std::string message = "Run the checks";
// Serves both as a marker searched for in the fixture and as the payload of a repeated start, so
// it has to match the fixture byte for byte, including the order of the keys.
const std::string latestTurnStart =
    R"({"type":"task_started","turn_id":"0199a1b3-0000-7000-8000-000000000001","started_at":1757077201})";
const std::string completion = R"("completed_at":1757077380)";
const std::string toolDeclaration =
    R"({"type":"additional_tools","role":"developer","tools":[{"type":"namespace","name":"mcp__docs","tools":[{"type":"function","name":"search"}]}]})";
const Date started = Date::fromUnixSeconds(1757077201);  // the latest turn's start
// 179 s after the start; stopped() sets `now` another 20 s later unless a test says otherwise.
const Date finished = Date::fromUnixSeconds(1757077380); // and its completion

// The fixture's line that holds `marker`, followed by `extra` lines.
std::string after(const std::string& content, std::string_view marker, std::string_view extra) {
    // `marker` must occur in `content`, and its line must end in a line feed. The first match
    // counts, and `extra` has to bring its own line feeds.
    const std::size_t end = content.find('\n', content.find(marker)) + 1;
    return content.substr(0, end) + std::string(extra) + content.substr(end);
}

std::string line(std::string_view type, std::string_view payload) {
    return R"({"timestamp":"2025-09-05T13:00:02.000Z","type":")" + std::string(type) + R"(","payload":)" +
           std::string(payload) + "}\n";
}

// A declaration of `count` namespace tools by `role`.
std::string declaration(int count, std::string_view role = "developer") {
    // A comma precedes every tool but the first, so a count of 0 gives the valid empty list
    // "tools":[].
    std::string tools;
    for (int n = 0; n < count; ++n)
        tools +=
            (n ? "," : "") + std::string(R"({"type":"namespace","name":"ns)") + std::to_string(n) + R"("})";
    return line("response_item", R"({"type":"additional_tools","role":")" + std::string(role) +
                                     R"(","tools":[)" + tools + "]}");
}

class CodexOwnedTurnCheck : public ::testing::Test {
protected:
    bool stopped(std::string_view conversation = thread, Date from = started,
                 Date now = finished.advanced(20)) const {
        return home.logs().ownedCLITurnStopped(conversation, workspace, message, from, now);
    }

    const std::string rollout = testing::fixture("owned-exec-turn.jsonl");
    CodexHome home;
};

TEST_F(CodexOwnedTurnCheck, TheLatestTurnOfAnOwnedExecRolloutStoppedWithExactlyTheMessage) {
    home.write(thread, rollout);
    EXPECT_TRUE(stopped());
    // The run begins at 1757077202, 1 s after the turn's start, and `now` is 1757077379, 1 s
    // before its completion. Both are just accepted; the next two lines move each side to 1.5 s
    // and are refused.
    EXPECT_TRUE(stopped(thread, started.advanced(1), finished.advanced(-1)))
        << "1 s of tolerance on both sides";
    EXPECT_FALSE(stopped(thread, started.advanced(1.5))) << "the message came before the run";
    EXPECT_FALSE(stopped(thread, started, finished.advanced(-1.5))) << "the turn ended after now";
    // A single added character is enough for a refusal: the message is compared whole, not as a
    // prefix.
    EXPECT_FALSE(home.logs().ownedCLITurnStopped(thread, workspace, "Run the checks!", started, finished));
    EXPECT_FALSE(home.logs().ownedCLITurnStopped(thread, "/Users/sam/src/other", message, started, finished));
}

TEST_F(CodexOwnedTurnCheck, AnyDoubtAboutTheFileOrTheTurnGivesFalse) {
    const std::string upperCase = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
    const struct {
        const char* name;
        std::function<void(const CodexHome&, const std::string&)> files;
        // Only the upper-case case overrides this; the others ask for the thread under which the
        // file is stored.
        std::string conversation = thread;
    } cases[] = {
        {"the newer command-line version",
         [](const CodexHome& target, const std::string& content) {
             // The desktop check accepts this version in its settled log, but for a command-line
             // turn it gives false.
             target.write(thread, replacing(content, "0.167.0-alpha.3.2", "0.167.0-alpha.4.1"));
         }},
        {"the id in upper case",
         [](const CodexHome& target, const std::string& content) { target.write(thread, content); },
         upperCase},
        {"live and archived",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, content);
             target.write(thread, content, Area::archived);
         }},
        {"live and compressed",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, content);
             // The compressed copy lies in the other area and still makes the otherwise acceptable
             // live rollout ambiguous.
             target.write(thread, content, Area::archived, ".jsonl.zst");
         }},
        {"only compressed",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, content, Area::live, ".jsonl.zst");
         }},
        {"a linked file",
         [](const CodexHome& target, const std::string& content) {
             const fs::path real = target.root() / "elsewhere.jsonl";
             CodexHome::writeFile(real, content);
             fs::create_directories(target.root() / "sessions");
             // The name ends in the id and ".jsonl" as the search requires, so the link is what
             // rules it out.
             fs::create_symlink(real, target.root() / "sessions" / ("rollout-x-" + thread + ".jsonl"));
         }},
        {"a desktop session",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, replacing(content, "\"codex_exec\"", "\"Codex Desktop\""));
         }},
        {"a running turn",
         [](const CodexHome& target, const std::string& content) {
             // Cuts where the last record begins, so the log loses a whole record and is not left
             // with a broken line, which would throw instead.
             target.write(thread, content.substr(0, content.rfind("{\"timestamp\"")));
         }},
        {"a tool call in the turn",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, after(content, latestTurnStart,
                                        line("response_item",
                                             R"({"type":"function_call","name":"shell","call_id":"c"})")));
         }},
        {"33 namespace tools",
         [](const CodexHome& target, const std::string& content) {
             // One more than the 32 that a single declaration may hold; the limit itself is
             // accepted in a test below.
             target.write(thread, after(content, latestTurnStart, declaration(33)));
         }},
        {"tools declared by the user",
         [](const CodexHome& target, const std::string& content) {
             target.write(thread, after(content, latestTurnStart, declaration(1, "user")));
         }},
        {"a tool of another type",
         [](const CodexHome& target, const std::string& content) {
             // Only the type of the outer tool changes; the function nested inside the namespace
             // is part of the accepted fixture.
             target.write(thread, replacing(content, R"([{"type":"namespace","name":"mcp__docs")",
                                            R"([{"type":"function","name":"mcp__docs")"));
         }},
        // The state reader looks for a turn start by its bytes; the walk over the tail reads every
        // record, so a start of another turn that it alone recognises still ends the turn.
        {"a later start of another turn",
         [](const CodexHome& target, const std::string& content) {
             target.write(
                 thread,
                 after(
                     content, "All checks pass.\"}]}}",
                     line(
                         "event_msg",
                         R"({"type":"task\u005fstarted","turn_id":"0199a1b3-0000-7000-8000-000000000002"})")));
         }},
        {"a record without a payload object",
         [](const CodexHome& target, const std::string& content) {
             // The line is valid JSON whose payload is a string, so the answer is false and not a
             // DecodingError.
             target.write(thread, after(content, "agent_reasoning",
                                        R"({"type":"compacted","payload":"x"})"
                                        "\n"));
         }},
        {"nothing in sessions",
         [](const CodexHome& target, const std::string& content) {
             CodexHome::writeFile(target.root() / "elsewhere" / ("rollout-x-" + thread + ".jsonl"), content);
         }},
    };
    for (const auto& c : cases) {
        // A new home for each case, so that no file of an earlier case counts as a second copy.
        const CodexHome other;
        c.files(other, rollout);
        EXPECT_FALSE(other.logs().ownedCLITurnStopped(c.conversation, workspace, message, started, finished))
            << c.name;
    }
}

TEST_F(CodexOwnedTurnCheck, TheRolloutIsFoundByItsSuffixAloneAlsoWhenArchived) {
    // Neither the "rollout-" prefix nor the dated folders are present; the file lies directly in
    // the archive.
    CodexHome::writeFile(home.root() / "archived_sessions" / ("exec-" + thread + ".jsonl"), rollout);
    EXPECT_TRUE(stopped());
}

TEST_F(CodexOwnedTurnCheck, TheTurnMayStartAgainAndDeclareUpTo32NamespaceTools) {
    // The inner call repeats the start of the same turn, which does not count as another turn. The
    // outer one adds a declaration of exactly 32 tools and an empty one, and both are accepted.
    home.write(thread, after(after(rollout, latestTurnStart, line("event_msg", latestTurnStart)),
                             toolDeclaration, declaration(32) + declaration(0)));
    EXPECT_TRUE(stopped());
}

TEST_F(CodexOwnedTurnCheck, TheCompletionMayLieASecondBeforeTheRunWasRecorded) {
    // A turn that started and ended in the same instant, one second before `after`.
    home.write(thread, replacing(rollout, completion, R"("completed_at":1757077201)"));
    // The completion at 1757077201 lies 1 s before the run at 1757077202 and is accepted; the next
    // line moves the run to 1757077202.5, and 1.5 s is too much.
    EXPECT_TRUE(stopped(thread, started.advanced(1)));
    EXPECT_FALSE(stopped(thread, started.advanced(1.5)));
}

TEST_F(CodexOwnedTurnCheck, AConversationThatIsNotAUUIDIsRefusedBeforeAnyFileIsRead) {
    // Files that fail the call when they are read.
    const std::string uuid = "0199a1b2-0000-7000-8000-00000000000f";
    // The file exists under the requested name and would throw if read, so the answer false shows
    // that the id was refused first. The UUID's file has the same content and does throw, which
    // proves the trap works.
    home.write("run-7", "not json\n");
    home.write(uuid, "not json\n");
    EXPECT_FALSE(stopped("run-7"));
    EXPECT_THROW(stopped(uuid), json::DecodingError) << "the file of a UUID is read";
}

TEST_F(CodexOwnedTurnCheck, ALineOfTheTailThatIsNotJSONFailsTheCall) {
    // Inserts an unfinished object between sound records: the call fails instead of skipping the
    // line or answering false.
    home.write(thread, after(rollout, "agent_reasoning", "{\"type\":\n"));
    EXPECT_THROW(stopped(), json::DecodingError);
}

TEST_F(CodexOwnedTurnCheck, AFileOfAnotherUserGivesFalse) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const fs::path file = home.write(thread, rollout);
    // The content is the accepted fixture and root can still read it, so only the owner can cause
    // the refusal.
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(stopped());
}

} // namespace
} // namespace corvane::codexOwnedTurnCheckTests
