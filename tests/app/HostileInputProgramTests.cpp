// The built application and hook tool given input that is hostile in size or shape: a preferences
// file nested far too deeply or holding null settings, a tool input of a megabyte in thousands of
// keys, a working folder of a million characters, hook input over the limit, over the hook
// socket's frame once encoded, unreadable or never ending on both agents' roads.
#include "app/presentation/UnifiedActivity.hpp"
#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/Agent.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/hook/HookContext.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookPayload.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/text/Graphemes.hpp"
#include "networking/hook/HookClient.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/LargeJson.hpp"
#include "tests/support/Patience.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace corvane::hostileInputProgramTests {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing::allowLine;
using testing::CorvaneUser;
using testing::ProgramRun;

std::string bashRequest(const std::string& cwd, const std::string& extraInput = {}) {
    return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":")" + cwd +
           R"(","tool_name":"Bash","tool_input":{"command":"ls")" + extraInput + "}}";
}

TEST(HostileInputProgram, PreferencesNestedTooDeeplyGiveTheDefaultsAndSavingReplacesThem) {
    CorvaneUser user("{}");
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    std::ofstream(user.folder / "config" / "Corvane" / "defaults.json")
        << R"({"settings.v2":"{\"automationPaused\":false}","other":)" + nested + "}";
    const auto application = user.startApplication("app");

    // The pause is saved (a save of this file crashed the program before).
    const ProgramRun stopped = user.run("corvane", "stop", {"--worker-stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.standardError;
    EXPECT_TRUE(application->running());
    EXPECT_EQ(user.savedSettings().at("automationPaused"), true);
}

TEST(HostileInputProgram, AHugeToolInputIsAcknowledgedInTimeAndAHugeFolderNameIsCut) {
    CorvaneUser user(R"({"countdownSeconds":2})");
    const auto application = user.startApplication("app");

    // Close to the hook's 1 MiB of input, in 4,000 keys of long texts. Corvane must decode the
    // request before the hook's 1.5 s wait for its acknowledgement ends; at this many keys that
    // stays far below the wait in the sanitizer builds on a busy machine too. That decoding takes
    // time linear in the number of keys is shown where it is timed, with the decoder alone.
    std::string keys;
    for (int i = 0; i < 4000; ++i)
        keys += ",\"k" + std::to_string(1000000 + i) + "\":\"" + std::string(240, 'v') + "\"";
    const std::string manyKeys = bashRequest("/work/app", keys);
    ASSERT_GT(manyKeys.size(), 1000000u);
    ASSERT_LE(manyKeys.size(), 1048576u);
    const ProgramRun acknowledged =
        user.run("corvane-hook", "keys", {"--corvane-hook-v2", "--agent", "claude"}, manyKeys);
    EXPECT_EQ(acknowledged.standardOutput, allowLine);

    // A folder name of a million characters: the label keeps 120, the activity log a line.
    const ProgramRun longFolder =
        user.run("corvane-hook", "folder", {"--corvane-hook-v2", "--agent", "claude"},
                 bashRequest("/work/" + std::string(1000000, 'f')));
    EXPECT_EQ(longFolder.standardOutput, allowLine);

    const auto entries = user.activity(2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].summary, "Bash: ls");
    EXPECT_EQ(entries[1].label, "Terminal · " + std::string(108, 'f') + "…");
    EXPECT_EQ(text::graphemeCount(entries[1].label), AgentPrompt::maximumLabelLength);
    EXPECT_LT(std::filesystem::file_size(user.paths().activityLog()), 2048u);
}

// A Write of 1.1 MB is over the hook's input limit: the hook prints nothing, so that Claude Code
// asks the user, and the application records why it did not act; the one of 1,048,000 bytes
// beside it counts down and is allowed.
TEST(HostileInputProgram, AWriteOverTheHookInputLimitIsRecordedWithItsReason) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    const auto write = [](std::size_t contentBytes) {
        return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Write",)"
               R"("tool_input":{"file_path":"/work/app/big.txt","content":")" +
               std::string(contentBytes, 'w') + R"("}})";
    };
    const ProgramRun oversized =
        user.run("corvane-hook", "oversized", {"--corvane-hook-v2", "--agent", "claude"}, write(1100000));
    EXPECT_EQ(oversized.status, 0);
    EXPECT_EQ(oversized.standardOutput, "");
    const ProgramRun within =
        user.run("corvane-hook", "within", {"--corvane-hook-v2", "--agent", "claude"}, write(1048000));
    EXPECT_EQ(within.standardOutput, allowLine);

    const auto entries = user.activity(2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].outcome,
              ActivityEntry::Outcome(outcome::LeftForYou{"Too large for Corvane to read (over 1 MiB)"}));
    EXPECT_EQ(entries[0].summary.rfind("Write", 0), 0u) << entries[0].summary;
    EXPECT_EQ(entries[1].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_LT(std::filesystem::file_size(user.paths().activityLog()), 4096u);
}

// A Claude Code request over the hook's input limit gets no decision and is recorded as too large,
// whatever fills it: texts, whose cut form is read, as above, or numbers, flags, empty objects or
// keys, which no cut brings under the limit.
TEST(HostileInputProgram, ClaudeCodeInputOverTheLimitIsRecordedAsTooLargeWhateverFillsIt) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    const std::string keys = "{" + testing::jsonKeysOf(100000) + "}";
    const struct {
        const char* name;
        std::string filling;
    } cases[] = {
        {"numbers", testing::jsonListOf("12345.5", 1500000)},
        {"flags", testing::jsonListOf("false", 2000000)},
        {"empty objects", testing::jsonListOf("{}", 1200000)},
        {"100,000 keys", keys},
    };
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = user.run("corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude"},
                                        bashRequest("/work/app", R"(,"values":)" + c.filling));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "");
        const auto entries = user.activity(++recorded);
        ASSERT_EQ(entries.size(), recorded);
        EXPECT_EQ(entries.back().outcome,
                  ActivityEntry::Outcome(outcome::LeftForYou{"Too large for Corvane to read (over 1 MiB)"}));
    }
}

// A Bash request whose tool input holds the command and arrays nested so deep that the input is
// `depth` levels deep in all, its own object and the tool input's counted.
std::string nestedRequest(std::size_t depth) {
    const std::size_t arrays = depth - 2;
    return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
           R"("tool_input":{"command":"ls","nest":)" +
           std::string(arrays, '[') + std::string(arrays, ']') + "}}";
}

// Hook input that is JSON is read as JSON, whatever an agent's writer put in it; input that is no
// JSON text, or nested deeper than the system reads, gets no decision and is recorded with why.
TEST(HostileInputProgram, HookInputIsReadWhereverItIsJSONAndWhatCannotBeReadIsRecordedWithWhy) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    const std::string event =
        R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)";
    const struct {
        std::string name;
        std::string input;
        // The summary of an approved prompt; nothing for one left to the user with `reason`.
        std::optional<std::string> approved;
        std::string reason = {};
    } cases[] = {
        {"half a surrogate pair", event + R"("tool_input":{"command":"echo \ud83d!"}})",
         "Bash: echo \uFFFD!"},
        {"a lone second half", event + R"("tool_input":{"command":"echo \udc00"}})", "Bash: echo \uFFFD"},
        {"a whole pair", event + R"("tool_input":{"command":"echo \ud83d\ude00"}})", "Bash: echo \U0001F600"},
        {"an escaped backslash before a u", event + R"("tool_input":{"command":"echo \\ud83d"}})",
         "Bash: echo \\ud83d"},
        {"a number out of range, shown", event + R"("tool_input":{"command":1e400}})", "Bash: 1e400"},
        {"a number out of range, not shown", event + R"("tool_input":{"command":"ls","timeout":-1e400}})",
         "Bash: ls"},
        {"nested 512 deep", nestedRequest(512), "Bash: ls"},
        {"nested 513 deep", nestedRequest(513), std::nullopt, "Not readable by Corvane (nested too deeply)"},
        {"invalid UTF-8", event + "\"tool_input\":{\"command\":\"echo \xff\"}}", std::nullopt,
         "Not readable by Corvane (not JSON)"},
        {"NaN", event + R"("tool_input":{"command":"ls","timeout":NaN}})", std::nullopt,
         "Not readable by Corvane (not JSON)"},
        {"trailing bytes", event + R"("tool_input":{"command":"ls"}} and more)", std::nullopt,
         "Not readable by Corvane (not JSON)"},
    };
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run =
            user.run("corvane-hook", "hook", {"--corvane-hook-v2", "--agent", "claude"}, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, c.approved ? allowLine : "");
        const auto entries = user.activity(++recorded);
        ASSERT_EQ(entries.size(), recorded);
        const ActivityEntry& entry = entries.back();
        if (c.approved) {
            EXPECT_EQ(entry.outcome, ActivityEntry::Outcome(outcome::Approved{}));
            EXPECT_EQ(entry.summary, *c.approved);
        } else {
            EXPECT_EQ(entry.outcome, ActivityEntry::Outcome(outcome::LeftForYou{c.reason}));
        }
    }
}

// Cursor's hook input that cannot be read whole takes Claude Code's road: it gets no decision,
// only Cursor's empty answer, and is recorded with why, as Cursor's.
TEST(HostileInputProgram, CursorHookInputThatCannotBeReadWholeIsRecordedWithWhy) {
    CorvaneUser user(R"({"countdownSeconds":1,"cursorApprovalsEnabled":true})");
    const auto application = user.startApplication("app");
    const auto shellEvent = [](const std::string& command) {
        return R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1","cwd":"/work/app",)"
               R"("command":)" +
               command + "}";
    };
    const std::string tooLarge = "Too large for Corvane to read (over 1 MiB)";
    const struct {
        const char* name;
        std::string input;
        std::string reason;
    } cases[] = {
        {"nested 513 deep", shellEvent(R"("ls","nest":)" + std::string(512, '[') + std::string(512, ']')),
         "Not readable by Corvane (nested too deeply)"},
        {"not JSON", "not json", "Not readable by Corvane (not JSON)"},
        {"invalid UTF-8", shellEvent("\"echo \xff\""), "Not readable by Corvane (not JSON)"},
        {"empty input", "", "Not readable by Corvane (not JSON)"},
        {"1.5 MB of numbers", shellEvent(R"("ls","values":)" + testing::jsonListOf("12345.5", 1500000)),
         tooLarge},
        {"a 10 MB command", shellEvent("\"" + std::string(10000000, 'c') + "\""), tooLarge},
    };
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = user.run("corvane-hook", "hook", {"--cursor-hook-v1"}, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "{}\n");
        const auto entries = user.activity(++recorded);
        ASSERT_EQ(entries.size(), recorded);
        EXPECT_EQ(entries.back().agent, Agent::cursor);
        EXPECT_EQ(entries.back().outcome, ActivityEntry::Outcome(outcome::LeftForYou{c.reason}));
    }
}

// Input read whole whose request would be over the hook socket's frame once encoded gets no
// decision and is recorded with why, on either road; within the frame it is decided. Claude Code's
// numbers grow as they are written again (1e15 as 1000000000000000), and Cursor's command travels
// twice, in the payload and in the event. The record tells what was asked, as the hook read it,
// whatever the hook had to cut to send it: Claude Code's command or file beside the numbers, at
// any depth, and Cursor's command as the whole command kept beside the summary; so does the
// record of input over the hook's input limit, from the texts the hook read of it.
TEST(HostileInputProgram, ARequestTooLargeToBeDecidedIsRecordedWithWhyAndWhatItAsked) {
    CorvaneUser user(R"({"countdownSeconds":1,"cursorApprovalsEnabled":true})");
    const auto application = user.startApplication("app");
    const std::vector<std::string> claude{"--corvane-hook-v2", "--agent", "claude"};
    const auto claudeRequest = [](const std::string& tool, const std::string& input) {
        return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":")" +
               tool + R"(","tool_input":{)" + input + "}}";
    };
    const auto numbers = [](std::size_t bytes) { return testing::jsonListOf("1e15", bytes); };
    const std::string removal = R"("command":"rm -rf ~/probe-target")";
    const ActivityEntry::Outcome overTheFrame =
        outcome::LeftForYou{"Too large for Corvane to read (over 1 MiB once encoded)"};
    const ActivityEntry::Outcome overTheLimit =
        outcome::LeftForYou{"Too large for Corvane to read (over 1 MiB)"};
    const std::size_t nesting = 500;
    const std::string cursorCommand(600000, 'c');
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
        Agent agent;
        ActivityEntry::Outcome recorded;
        std::string summary;
        std::optional<WholeCommand> whole = std::nullopt;
    } cases[] = {
        {"Claude Code, 320 KB of numbers", claude,
         claudeRequest("Bash", R"("command":"ls","pad":)" + numbers(320000)), allowLine, Agent::claudeCode,
         outcome::Approved{}, "Bash: ls"},
        {"Claude Code, a command and 400 KB of numbers", claude,
         claudeRequest("Bash", removal + R"(,"pad":)" + numbers(400000)), "", Agent::claudeCode, overTheFrame,
         "Bash: rm -rf ~/probe-target"},
        {"Claude Code, a file's path, 300 KB of content and 400 KB of numbers", claude,
         claudeRequest("Write", R"("file_path":"/work/app/notes.txt","content":")" +
                                    std::string(300000, 'w') + R"(","pad":)" + numbers(400000)),
         "", Agent::claudeCode, overTheFrame, "Write: notes.txt"},
        {"Claude Code, a command and 400 KB of numbers 500 lists deep", claude,
         claudeRequest("Bash", removal + R"(,"nest":)" + std::string(nesting, '[') + numbers(400000) +
                                   std::string(nesting, ']')),
         "", Agent::claudeCode, overTheFrame, "Bash: rm -rf ~/probe-target"},
        {"Claude Code over the input limit, a command and a text of 1.1 MB", claude,
         claudeRequest("Bash", removal + R"(,"description":")" + std::string(1100000, 'd') + "\""), "",
         Agent::claudeCode, overTheLimit, "Bash: rm -rf ~/probe-target"},
        {"Cursor, a 600 KB command",
         {"--cursor-hook-v1"},
         R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1","cwd":"/work/app","command":")" +
             cursorCommand + "\"}",
         "{}\n",
         Agent::cursor,
         overTheFrame,
         "Shell: " + std::string(112, 'c') + "\u2026",
         WholeCommand{.text = cursorCommand.substr(0, WholeCommand::maximumBytes),
                      .moreLines = 0,
                      .linesAfterCut = 0}},
    };
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = user.run("corvane-hook", "hook", c.arguments, c.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, c.output);
        EXPECT_EQ(run.standardError, "");
        const auto entries = user.activity(++recorded);
        ASSERT_EQ(entries.size(), recorded);
        EXPECT_EQ(entries.back().agent, c.agent);
        EXPECT_EQ(entries.back().outcome, c.recorded);
        EXPECT_EQ(entries.back().summary, c.summary);
        EXPECT_EQ(entries.back().wholeCommand, c.whole);
    }
    EXPECT_LT(std::filesystem::file_size(user.paths().activityLog()), 32768u);
}

// A request that is only recorded carries the summary its hook made of it before cutting it, and
// any program of the user's may send one. Its record and its Activity row are told by what was
// read of the request wherever that tells it; the summary sent stands only where the cut took the
// tool input, then on one line, its controls shown by name, and only as a summary of the request's
// own tool. Whatever the summary says, the record and the row say that Corvane left it to the
// user, with why.
TEST(HostileInputProgram, ASummarySentWithARequestThatIsOnlyRecordedIsNotTakenAsGiven) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    const auto bash = [](const std::string& toolInput) {
        return HookPayload::parse(
            R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash")" +
            toolInput + "}");
    };
    // 120 characters, with an escape, a NUL and a right-to-left override on its first line.
    const std::string controls = "Bash: printf '\x1b[8m'\0 \u202e"s;
    const std::string padding(111 - text::graphemeCount(controls), 'p');
    const std::string firstLine = controls + padding;
    const std::string approvedLine = "\nApproved";
    const std::string overTheFrame = "Too large for Corvane to read (over 1 MiB once encoded)";
    const struct {
        const char* name;
        HookPayload payload;
        std::optional<std::int64_t> inputBytes;
        std::optional<std::string> unreadable;
        HookRequestSummary::Summary sent;
        std::string recorded;
        std::string reason;
        std::string title;
    } cases[] = {
        {"cut to fit the frame, its command kept, with another tool's summary",
         bash(R"(,"tool_input":{"command":"rm -rf ~/probe-target"})"), 700000, std::nullopt,
         HookRequestSummary::Summary{"Edit: /etc/passwd", std::nullopt}, "Bash: rm -rf ~/probe-target",
         overTheFrame, "Bash: rm -rf ~/probe-target"},
        {"unreadable, nothing of it read, with another tool's summary", bash(""), std::nullopt, "not JSON",
         HookRequestSummary::Summary{"Edit: /etc/passwd", std::nullopt}, "Bash",
         "Not readable by Corvane (not JSON)", "Bash"},
        {"cut to fit the frame, its input taken, with controls and a second line", bash(""), 700000,
         std::nullopt, HookRequestSummary::Summary{firstLine + approvedLine, std::nullopt}, firstLine,
         overTheFrame, "Bash: printf '\u27e8ESC\u27e9[8m'\u27e8NUL\u27e9 \u27e8U+202E\u27e9" + padding},
    };
    std::size_t recorded = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRequest request(platform::randomUuid(), Agent::claudeCode, c.payload, HookContext(), 118);
        request.inputBytes = c.inputBytes;
        request.unreadable = c.unreadable;
        request.summary = c.sent;
        EXPECT_EQ(HookClient::request(request, user.paths().hookSocket(), testing::patientAcknowledgement()),
                  HookDecision::noDecision);
        const auto entries = user.activity(++recorded);
        ASSERT_EQ(entries.size(), recorded);
        const ActivityEntry& entry = entries.back();
        EXPECT_EQ(entry.summary, c.recorded);
        EXPECT_EQ(entry.wholeCommand, std::nullopt);
        EXPECT_EQ(entry.outcome, ActivityEntry::Outcome(outcome::LeftForYou{c.reason}));
        const UnifiedActivity row = UnifiedActivity::entry(entry);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.outcome, "Left for you \u2014 " + c.reason);
        EXPECT_EQ(row.more, "");
    }
}

// An event that asks no permission is not recorded over the hook's input limit, as within it, on
// either road, wherever its name can be read: here its bulk is what no cut makes smaller.
TEST(HostileInputProgram, AnEventThatAsksNoPermissionIsNotRecordedOverTheInputLimit) {
    CorvaneUser user(R"({"countdownSeconds":1,"cursorApprovalsEnabled":true})");
    const auto application = user.startApplication("app");
    const std::string lines = testing::jsonListOf(R"("a line")", 1500000);
    const ProgramRun postToolUse =
        user.run("corvane-hook", "post", {"--corvane-hook-v2", "--agent", "claude"},
                 R"({"session_id":"s1","hook_event_name":"PostToolUse","tool_name":"Read","tool_response":)" +
                     lines + "}");
    EXPECT_EQ(postToolUse.status, 0);
    EXPECT_EQ(postToolUse.standardOutput, "");
    const ProgramRun afterShell = user.run(
        "corvane-hook", "after", {"--cursor-hook-v1"},
        R"({"hook_event_name":"afterShellExecution","conversation_id":"c1","output":"done","lines":)" +
            lines + "}");
    EXPECT_EQ(afterShell.status, 0);
    EXPECT_EQ(afterShell.standardOutput, "{}\n");

    // The prompt after them is the first entry.
    EXPECT_EQ(user.askForBash().standardOutput, allowLine);
    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(entries[0].summary, "Bash: ls");
}

// A permission request whose input does not end within its deadline gets no decision, is
// recorded with why and what had come of it, and the hook says so in one line on standard error.
TEST(HostileInputProgram, APermissionRequestWhoseInputNeverEndsIsRecordedAndSaidSo) {
    CorvaneUser user(R"({"countdownSeconds":1})");
    const auto application = user.startApplication("app");
    std::filesystem::create_directories(user.folder / "open");
    testing::ProgramOptions options{{"--corvane-hook-v2", "--agent", "claude", "--deadline", "1"},
                                    user.environment(),
                                    testing::bashRequest,
                                    testing::hangLimit()};
    options.holdInputOpen = true;
    const ProgramRun run =
        testing::runProgram(testing::builtProgram("corvane-hook"), options, user.folder / "open");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError,
              "Corvane did not decide: the hook's input did not end within the request's deadline.\n");

    const auto entries = user.activity(1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].outcome, ActivityEntry::Outcome(outcome::LeftForYou{
                                      "Not readable by Corvane (input did not end in time)"}));
    EXPECT_EQ(entries[0].summary, "Bash: ls");
}

// Settings stored as null are unreadable like settings of any other wrong kind: the preferences
// file that holds them is kept beside it before the first save replaces them.
TEST(HostileInputProgram, SettingsStoredAsNullAreKeptBeforeTheFirstSaveReplacesThem) {
    CorvaneUser user("{}");
    const std::filesystem::path preferences = user.folder / "config" / "Corvane" / "defaults.json";
    const std::string original = R"({"settings.v2":null,"other":1})";
    std::ofstream(preferences) << original;
    const auto application = user.startApplication("app");

    const ProgramRun stopped = user.run("corvane", "stop", {"--worker-stop"});
    EXPECT_EQ(stopped.status, 0) << stopped.standardError;
    EXPECT_EQ(user.savedSettings().at("automationPaused"), true);
    std::ifstream kept(preferences.parent_path() / "defaults-unreadable.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), original);
}

} // namespace
} // namespace corvane::hostileInputProgramTests
