#include "domain/approval/Agent.hpp"
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/json/Json.hpp"
#include "hook/HookArguments.hpp"
#include "hook/HookInput.hpp"
#include "hook/HookProcess.hpp"
#include "platform/process/TerminalName.hpp"
#include "tests/hook/HookToolTestSupport.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/LargeJson.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/ProcessState.hpp"

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane::hookToolTests {
namespace {

using namespace std::chrono_literals;
using testing::HookToolHome;
using testing::pausing;
using testing::RecordingHookServer;

const std::string allowLine =
    R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"
    "\n";
const std::string permissionRequest =
    R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
    R"("tool_input":{"command":"ls"}})";
const std::string postToolUse = R"({"hook_event_name":"PostToolUse","session_id":"s1","tool_name":"Bash"})";
const std::string dispatchPrompt =
    R"({"hook_event_name":"beforeSubmitPrompt","conversation_id":"c1",)"
    R"("prompt":"[CORVANE-DISPATCH:6F9619FF-8B86-D011-B42D-00C04FC964FF]\nDo it"})";
const std::string plainPrompt = R"({"hook_event_name":"beforeSubmitPrompt","prompt":"Do it"})";
const std::string shellEvent = R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1",)"
                               R"("command":"ls -la","workspace_roots":["/work/app","/work/other"]})";
const std::string mcpEvent = R"({"hook_event_name":"beforeMCPExecution","tool_name":"search",)"
                             R"("mcp_server_name":"docs","tool_input":{"query":"x"},"cwd":"/work/app"})";
const std::string stopEvent = R"({"hook_event_name":"stop","conversation_id":"c1","status":"completed"})";
// Input that is one JSON value and then something else: no JSON text at all.
const std::string nulAndGarbage = std::string("\0\0", 2) + "garbage";

// Valid JSON of exactly the given size: the event followed by spaces.
std::string padded(const std::string& json, std::size_t size) {
    return json + std::string(size - json.size(), ' ');
}

struct HookToolCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;
    std::optional<HookDecision> server; // the server's answer; nothing when no server runs
    std::string output;
    int status = 0;
    // The deadline the hook had for the one request the server received, of which the request
    // carries what was left when it was sent; nothing when none arrived.
    std::optional<double> deadline = std::nullopt;
};

void PrintTo(const HookToolCase& testCase, std::ostream* stream) {
    *stream << testCase.name;
}

std::string caseNumber(const ::testing::TestParamInfo<HookToolCase>& param) {
    return std::to_string(param.index);
}

class HookToolTable : public ::testing::TestWithParam<HookToolCase> {};

TEST_P(HookToolTable, AnswersWithExactlyTheExpectedBytesAndStatus) {
    const HookToolCase& testCase = GetParam();
    const HookToolHome home;
    std::unique_ptr<RecordingHookServer> server;
    if (testCase.server)
        server = std::make_unique<RecordingHookServer>(home.paths.hookSocket(), *testCase.server);

    const testing::ProgramRun run = home.run(testCase.arguments, testCase.input);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, testCase.status);
    EXPECT_EQ(run.standardOutput, testCase.output);
    EXPECT_EQ(run.standardError, "");
    if (server) {
        const auto requests = server->requests();
        if (testCase.deadline) {
            ASSERT_EQ(requests.size(), 1u);
            // No more than the run took before sending is gone of it.
            const double ran = std::chrono::duration<double>(run.duration).count();
            EXPECT_LE(requests[0].deadline, *testCase.deadline);
            EXPECT_GE(requests[0].deadline, *testCase.deadline - ran);
            EXPECT_EQ(requests[0].version, 2);
        } else {
            EXPECT_TRUE(requests.empty()) << "the hook sent a request";
        }
    }
}

constexpr auto allow = HookDecision::allow;
constexpr auto noDecision = HookDecision::noDecision;
const std::vector<std::string> claude{"--corvane-hook-v2", "--agent", "claude"};

std::vector<std::string> claudeWithDeadline(const std::string& deadline) {
    return {"--corvane-hook-v2", "--agent", "claude", "--deadline", deadline};
}

INSTANTIATE_TEST_SUITE_P(
    ClaudeCode, HookToolTable,
    ::testing::Values(
        HookToolCase{"allowed", claude, permissionRequest, allow, allowLine, 0, 118},
        HookToolCase{"not decided", claude, permissionRequest, noDecision, "", 0, 118},
        HookToolCase{"Corvane not running", claude, permissionRequest, std::nullopt, ""},
        HookToolCase{"deadline 118 accepted", claudeWithDeadline("118"), permissionRequest, allow, allowLine,
                     0, 118},
        HookToolCase{"deadline 2.9 sent with what is left of it", claudeWithDeadline("2.9"),
                     permissionRequest, allow, allowLine, 0, 2.9},
        HookToolCase{"unparsable deadline gives 118", claudeWithDeadline("abc"), permissionRequest, allow,
                     allowLine, 0, 118},
        HookToolCase{"deadline with a space gives 118", claudeWithDeadline(" 5"), permissionRequest, allow,
                     allowLine, 0, 118},
        HookToolCase{"deadline 118.5", claudeWithDeadline("118.5"), permissionRequest, allow, ""},
        HookToolCase{"deadline 0", claudeWithDeadline("0"), permissionRequest, allow, ""},
        HookToolCase{"deadline -1", claudeWithDeadline("-1"), permissionRequest, allow, ""},
        HookToolCase{"deadline inf", claudeWithDeadline("inf"), permissionRequest, allow, ""},
        HookToolCase{
            "another agent", {"--corvane-hook-v2", "--agent", "cursor"}, permissionRequest, allow, ""},
        HookToolCase{"no agent", {"--corvane-hook-v2"}, permissionRequest, allow, ""},
        HookToolCase{
            "mode not first", {"--agent", "claude", "--corvane-hook-v2"}, permissionRequest, allow, ""},
        HookToolCase{"another hook event", claude, postToolUse, allow, ""},
        // Input that cannot be read is sent to be recorded, and never answered, whatever the server
        // says.
        HookToolCase{"input that is not JSON", claude, "not json", allow, "", 0, 118},
        HookToolCase{"a request followed by NUL bytes and more", claude, permissionRequest + nulAndGarbage,
                     allow, "", 0, 118},
        HookToolCase{"empty input", claude, "", allow, "", 0, 118},
        HookToolCase{"input of exactly 1 MiB", claude, padded(permissionRequest, 1048576), allow, allowLine,
                     0, 118},
        HookToolCase{"input one byte over 1 MiB", claude, padded(permissionRequest, 1048577), allow, "", 0,
                     118}),
    caseNumber);

INSTANTIATE_TEST_SUITE_P(
    Modes, HookToolTable,
    ::testing::Values(
        HookToolCase{"self-test answered", {"--self-test"}, "", allow, "Corvane is answering hooks.\n", 0, 3},
        HookToolCase{
            "self-test not decided", {"--self-test"}, "", noDecision, "Corvane did not answer.\n", 1, 3},
        HookToolCase{
            "self-test without Corvane", {"--self-test"}, "", std::nullopt, "Corvane did not answer.\n", 1},
        HookToolCase{"self-test with another argument", {"--self-test", "x"}, "", allow, ""},
        HookToolCase{"retired Codex entry", {"--agent", "codex"}, permissionRequest, allow, ""},
        HookToolCase{"Codex agent beats the Claude Code mode",
                     {"--corvane-hook-v2", "--agent", "codex", "--agent", "claude"},
                     permissionRequest,
                     allow,
                     ""},
        HookToolCase{"Codex agent beats the self-test", {"--self-test", "--agent", "codex"}, "", allow, ""},
        HookToolCase{"no arguments", {}, permissionRequest, allow, ""},
        HookToolCase{"Cursor mode with another argument", {"--cursor-hook-v1", "x"}, shellEvent, allow, ""}),
    caseNumber);

const std::vector<std::string> cursor{"--cursor-hook-v1"};

INSTANTIATE_TEST_SUITE_P(
    Cursor, HookToolTable,
    ::testing::Values(
        HookToolCase{"shell command without Corvane", cursor, shellEvent, std::nullopt,
                     "{\"permission\":\"ask\"}\n"},
        HookToolCase{"shell command allowed", cursor, shellEvent, allow, "{\"permission\":\"allow\"}\n", 0,
                     118},
        HookToolCase{"shell command not decided", cursor, shellEvent, noDecision,
                     "{\"permission\":\"ask\"}\n", 0, 118},
        HookToolCase{"MCP call allowed", cursor, mcpEvent, allow, "{\"permission\":\"allow\"}\n", 0, 118},
        HookToolCase{"stop without Corvane", cursor, stopEvent, std::nullopt, "{}\n"},
        HookToolCase{"stop", cursor, stopEvent, allow, "{}\n", 0, 8},
        HookToolCase{"dispatch prompt without Corvane", cursor, dispatchPrompt, std::nullopt,
                     "{\"continue\":false}\n"},
        HookToolCase{"dispatch prompt allowed", cursor, dispatchPrompt, allow, "{\"continue\":true}\n", 0, 8},
        HookToolCase{"plain prompt without Corvane", cursor, plainPrompt, std::nullopt,
                     "{\"continue\":true}\n"},
        // Input that cannot be read is sent to be recorded, with the time of the event it names,
        // or of events that ask nothing when it names none, and answered with the empty answer
        // whatever the server says; JSON that is no event is not sent.
        HookToolCase{"input that is not JSON", cursor, "not json", allow, "{}\n", 0, 8},
        HookToolCase{"JSON that is not an event", cursor, "[1,2]", allow, "{}\n"},
        HookToolCase{"an event followed by NUL bytes and more", cursor, shellEvent + nulAndGarbage, allow,
                     "{}\n", 0, 118},
        HookToolCase{"empty input", cursor, "", allow, "{}\n", 0, 8},
        HookToolCase{"input one byte over 1 MiB", cursor, padded(shellEvent, 1048577), allow, "{}\n", 0,
                     118}),
    caseNumber);

TEST(HookTool, ClaudeCodeRequestCarriesThePayloadAndTheAgentsEnvironment) {
    const HookToolHome home;
    const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
    const auto run = home.run(claude, permissionRequest,
                              {{"TERM_PROGRAM", "iTerm.app"},
                               {"ITERM_SESSION_ID", "w0t0p0:ABC-123"},
                               {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                               {"CORVANE_CURSOR_RUN_ID", "run-7"}});
    EXPECT_EQ(run.standardOutput, allowLine);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const HookRequest& request = requests[0];
    EXPECT_EQ(request.agent, Agent::claudeCode);
    EXPECT_EQ(request.payload, HookPayload::parse(permissionRequest));
    EXPECT_FALSE(request.cursorEvent);
    HookContext expected;
    expected.termProgram = "iTerm.app";
    expected.iTermSessionID = "ABC-123";
    expected.entrypoint = "cli";
    expected.cursorRunID = "run-7";
    // The hook's parent is this test.
    expected.tty = platform::controllingTerminalName(::getpid());
    EXPECT_EQ(request.context, expected);
}

TEST(HookTool, CursorRequestIsTheEventInTheFormOfEveryHookRequest) {
    const HookToolHome home;
    const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
    home.run(cursor, shellEvent);
    home.run(cursor, stopEvent);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);

    const HookRequest& shell = requests[0];
    EXPECT_EQ(shell.agent, Agent::cursor);
    EXPECT_EQ(shell.payload.hookEventName, "beforeShellExecution");
    EXPECT_EQ(shell.payload.sessionID, "c1");
    EXPECT_EQ(shell.payload.toolName, "Shell");
    EXPECT_EQ(shell.payload.cwd, "/work/app");
    ASSERT_TRUE(shell.payload.toolInput);
    EXPECT_EQ(json::encodeText(*shell.payload.toolInput), R"({"command":"ls -la"})");
    EXPECT_EQ(shell.cursorEvent, json::decodeText<CursorHookEvent>(shellEvent));

    const HookRequest& stop = requests[1];
    EXPECT_EQ(stop.payload.hookEventName, "stop");
    EXPECT_EQ(stop.payload.sessionID, "c1");
    EXPECT_FALSE(stop.payload.toolName);
    EXPECT_FALSE(stop.payload.cwd);
}

TEST(HookTool, CursorContextNamesTheCursorProcessItRunsUnder) {
    const struct {
        const char* name;
        std::filesystem::path place; // where a copy of the shell runs the hook, below the test folder
        const char* entrypoint;
        bool keepsTerminal;
    } cases[] = {
        {"desktop app", "Applications/Cursor.app/Contents/MacOS/sh", "cursor-desktop", false},
        {"command-line agent", "share/cursor-agent/versions/1/sh", "cursor-cli", true},
        {"command-line launcher", "home/.local/bin/agent", "cursor-cli", true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const HookToolHome home;
        const RecordingHookServer server(home.paths.hookSocket(), HookDecision::noDecision);
        const std::filesystem::path shell = home.folder / testCase.place;
        std::filesystem::create_directories(shell.parent_path());
        std::filesystem::copy_file("/bin/sh", shell);

        testing::ProgramOptions options{
            {"-c", "\"$0\" --cursor-hook-v1; exit $?", HookToolHome::hookTool().string()},
            home.environment(),
            shellEvent};
        options.environment["ITERM_SESSION_ID"] = "w0t0p0:ABC";
        const testing::ProgramRun run = testing::runProgram(shell, options, home.folder.path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "{\"permission\":\"ask\"}\n");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const HookContext& context = requests[0].context;
        EXPECT_EQ(context.entrypoint, testCase.entrypoint);
        EXPECT_EQ(context.agentProcessID, run.pid);
        EXPECT_EQ(context.agentExecutable, shell.string());
        ASSERT_TRUE(context.agentProcessBirth);
        EXPECT_TRUE(context.agentProcessBirth->starts_with(std::to_string(run.pid) + "-"));
        EXPECT_EQ(context.iTermSessionID.has_value(), testCase.keepsTerminal);
    }
}

TEST(HookTool, CursorContextWithoutCursorIsTheEnvironmentAlone) {
    const HookToolHome home;
    const RecordingHookServer server(home.paths.hookSocket(), HookDecision::noDecision);
    home.run(cursor, shellEvent, {{"ITERM_SESSION_ID", "w0t0p0:ABC"}});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].context,
              HookContext::fromEnvironment({{"ITERM_SESSION_ID", "w0t0p0:ABC"}},
                                           platform::controllingTerminalName(::getpid())));
}

// One agent's road through the hook tool: how its event carries a command, and how it answers.
struct Road {
    const char* name;
    std::vector<std::string> arguments;
    std::string eventName;
    // The event with the command's JSON value, at this depth of nesting.
    std::string (*event)(const std::string& command);
    std::size_t commandDepth;
    std::string allowed;     // the answer when Corvane allows
    std::string notAnswered; // the answer when Corvane does not answer
    std::string notRead;     // the answer to input that was not read whole
};

const Road roads[] = {
    {"Claude Code", claude, "PermissionRequest",
     [](const std::string& command) {
         return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app",)"
                R"("tool_name":"Bash","tool_input":{"command":)" +
                command + "}}";
     },
     2, allowLine, "", ""},
    {"Cursor", cursor, "beforeShellExecution",
     [](const std::string& command) {
         return R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1","cwd":"/work/app",)"
                R"("command":)" +
                command + "}";
     },
     1, "{\"permission\":\"allow\"}\n", "{\"permission\":\"ask\"}\n", "{}\n"},
};

// Input of every size and shape takes the same road for both agents. JSON is read as JSON,
// whatever an agent's writer put in it, and decided; input that cannot be read whole is sent only
// to be recorded, with why or with its whole size, and is not answered whatever Corvane says.
TEST(HookTool, BothAgentsReadAndSendInputOfEveryShapeAndSizeAlike) {
    const std::string tenMegabytes(10000000, 'c');
    const struct {
        const char* name;
        // The input of a road: its event with a command, or the same bytes for both.
        std::function<std::string(const Road&)> input;
        // The command as read, whole or cut; nothing when no event was read.
        std::optional<std::string> command;
        bool oversized = false;
        std::optional<std::string> unreadable = std::nullopt;
        // With no event read: whether its name was, from the input's beginning.
        bool named = true;
    } cases[] = {
        {"half a surrogate pair", [](const Road& road) { return road.event(R"("echo \ud83d!")"); },
         "echo \uFFFD!"},
        {"a number out of range", [](const Road& road) { return road.event("1e400"); }, "1e400"},
        {"nested 512 deep",
         [](const Road& road) {
             const std::size_t arrays = 512 - road.commandDepth;
             return road.event(R"("ls","nest":)" + std::string(arrays, '[') + std::string(arrays, ']'));
         },
         "ls"},
        {"nested 513 deep",
         [](const Road& road) {
             const std::size_t arrays = 513 - road.commandDepth;
             return road.event(R"("ls","nest":)" + std::string(arrays, '[') + std::string(arrays, ']'));
         },
         std::nullopt, false, "nested too deeply"},
        {"not JSON", [](const Road&) { return std::string("not json"); }, std::nullopt, false, "not JSON",
         false},
        {"invalid UTF-8", [](const Road& road) { return road.event("\"echo \xff\""); }, std::nullopt, false,
         "not JSON"},
        {"empty input", [](const Road&) { return std::string(); }, std::nullopt, false, "not JSON", false},
        {"1.5 MB of numbers",
         [](const Road& road) {
             return road.event(R"("ls","values":)" + testing::jsonListOf("12345.5", 1500000));
         },
         std::nullopt, true},
        {"100,000 keys",
         [](const Road& road) { return road.event(R"("ls",)" + testing::jsonKeysOf(100000)); }, std::nullopt,
         true},
        {"a 10 MB command", [&](const Road& road) { return road.event("\"" + tenMegabytes + "\""); },
         tenMegabytes.substr(0, hook::CutInput::cutTextBytes), true},
    };
    for (const Road& road : roads) {
        for (const auto& each : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + each.name);
            const HookToolHome home;
            const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
            const std::string input = each.input(road);
            const testing::ProgramRun run = home.run(road.arguments, input);
            EXPECT_EQ(run.status, 0);
            const bool whole = each.command && !each.oversized;
            EXPECT_EQ(run.standardOutput, whole ? road.allowed : road.notRead);
            EXPECT_EQ(run.standardError, "");

            const auto requests = server.requests();
            ASSERT_EQ(requests.size(), 1u);
            const HookRequest& request = requests[0];
            EXPECT_EQ(request.unreadable, each.unreadable);
            EXPECT_EQ(request.inputBytes,
                      each.oversized ? std::optional(static_cast<std::int64_t>(input.size())) : std::nullopt);
            if (each.command) {
                EXPECT_EQ(request.payload.hookEventName, road.eventName);
                ASSERT_TRUE(request.payload.toolInput);
                EXPECT_EQ(request.payload.toolInput->at("command"), JSONValue(json::Json(*each.command)));
            } else if (each.named) {
                // Nothing of the input was read but its event's name.
                EXPECT_EQ(request.payload.hookEventName, road.eventName);
                EXPECT_FALSE(request.payload.toolInput);
                if (request.agent == Agent::cursor) {
                    EXPECT_EQ(request.cursorEvent, CursorHookEvent(road.eventName));
                }
            } else {
                // Nothing of the input was read, not even its event's name.
                EXPECT_EQ(request.payload, HookPayload{});
                EXPECT_FALSE(request.cursorEvent);
            }
        }
    }
}

TEST(HookTool, WithoutAHomeAnswersTheFallbackAtOnce) {
    // A user id that the password database does not know, as a container or sandbox may run the
    // agent under, and an environment without HOME.
    constexpr uid_t unknownUser = 2147480001;
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can run the hook tool under another user id";
    ASSERT_EQ(::getpwuid(unknownUser), nullptr);
    const std::string user = std::to_string(unknownUser);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"Claude Code", claude, permissionRequest, ""},
        {"Cursor permission event", cursor, shellEvent, "{\"permission\":\"ask\"}\n"},
        {"Cursor stop event", cursor, stopEvent, "{}\n"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const testing::TemporaryDirectory scratch;
        std::vector<std::string> arguments{"--reuid=" + user, "--regid=" + user, "--clear-groups", "--",
                                           HookToolHome::hookTool().string()};
        arguments.insert(arguments.end(), testCase.arguments.begin(), testCase.arguments.end());
        // The loader names every library loaded while the program runs: a lookup in the system's
        // user databases loads their modules, which a statically linked hook tool cannot survive.
        const testing::ProgramRun run = testing::runProgram(
            "/usr/bin/setpriv", {arguments, {{"LD_DEBUG", "files"}}, testCase.input}, scratch.path());
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, testCase.output);
        // What the loader says from the hook tool's start on (the tool that runs it makes lookups
        // of its own); a statically linked tool has no loader to say anything.
        const std::size_t start =
            run.standardError.find("transferring control: " + HookToolHome::hookTool().string());
        const std::string hookTool = start == std::string::npos ? "" : run.standardError.substr(start);
        EXPECT_EQ(hookTool.find("libnss_"), std::string::npos) << hookTool;
        EXPECT_LT(run.duration, 10s);
    }
}

// A request that would be over the hook socket's frame once encoded, though its input was read
// whole, is sent cut to fit, to be recorded with its input's size and with what it asked as it was
// read, and answered as input not read whole is; one within the frame is decided. Claude Code's
// numbers grow as they are written again (1e15 as 1000000000000000); Cursor's command travels
// twice, in the payload and in the event.
TEST(HookTool, ARequestOverTheFrameOnceEncodedIsSentCutToBeRecorded) {
    const auto numbers = [](std::size_t bytes) {
        return R"({"hook_event_name":"PermissionRequest","session_id":"s1","cwd":"/work/app","tool_name":"Bash",)"
               R"("tool_input":{"command":"ls","pad":)" +
               testing::jsonListOf("1e15", bytes) + "}}";
    };
    const auto shell = [](std::size_t bytes) {
        return R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1","cwd":"/work/app",)"
               R"("command":")" +
               std::string(bytes, 'c') + "\"}";
    };
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::string output;
        bool decided;
        // The command as sent; nothing when the tool input was left out.
        std::optional<std::string> command;
        // What a cut request asked, as it was read.
        std::optional<HookRequestSummary::Summary> summary = std::nullopt;
    } cases[] = {
        {"Claude Code, 320 KB of numbers", claude, numbers(320000), allowLine, true, "ls"},
        {"Claude Code, 400 KB of numbers", claude, numbers(400000), "", false, std::nullopt,
         HookRequestSummary::Summary{.text = "Bash: ls", .wholeCommand = std::nullopt}},
        {"Cursor, a 500 KB command", cursor, shell(500000), "{\"permission\":\"allow\"}\n", true,
         std::string(500000, 'c')},
        {"Cursor, a 600 KB command", cursor, shell(600000), "{}\n", false,
         std::string(HookRequest::keptTextBytes, 'c'),
         HookRequestSummary::Summary{.text = "Shell: " + std::string(112, 'c') + "\u2026",
                                     .wholeCommand =
                                         WholeCommand{.text = std::string(WholeCommand::maximumBytes, 'c'),
                                                      .moreLines = 0,
                                                      .linesAfterCut = 0}}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const HookToolHome home;
        const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
        const testing::ProgramRun run = home.run(each.arguments, each.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, each.output);
        EXPECT_EQ(run.standardError, "");

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const HookRequest& request = requests[0];
        EXPECT_EQ(request.inputBytes,
                  each.decided ? std::nullopt : std::optional(static_cast<std::int64_t>(each.input.size())));
        EXPECT_FALSE(request.unreadable);
        EXPECT_EQ(request.payload.toolName, each.arguments == claude ? "Bash" : "Shell");
        if (each.command) {
            ASSERT_TRUE(request.payload.toolInput);
            EXPECT_EQ(request.payload.toolInput->at("command"), JSONValue(json::Json(*each.command)));
            if (request.cursorEvent) {
                EXPECT_EQ(request.cursorEvent->command, *each.command);
            }
        } else {
            EXPECT_FALSE(request.payload.toolInput);
        }
        EXPECT_EQ(request.summary, each.summary);
    }
}

// A request that Corvane leaves to the user because its countdown would outlast the request's
// deadline, and one whose decision does not come within the deadline, are said so in one line on
// standard error; the agent gets no answer, or the neutral one of its format.
TEST(HookTool, ARequestCorvaneDoesNotDecideInTimeIsSaidSoInOneLine) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        std::optional<HookDecision> answer; // nothing: none comes
        std::string output;
        std::string line;
    } cases[] = {
        {"Claude Code, too little time for the countdown", claude, permissionRequest,
         HookDecision::tooLittleTime, "", std::string(hook::tooLittleTimeLine)},
        {"Cursor, too little time for the countdown", cursor, shellEvent, HookDecision::tooLittleTime,
         "{\"permission\":\"ask\"}\n", std::string(hook::tooLittleTimeLine)},
        {"Claude Code, no decision within the deadline", claudeWithDeadline("1"), permissionRequest,
         std::nullopt, "", "Corvane did not answer: it did not decide the request within its deadline."},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const HookToolHome home;
        const RecordingHookServer server(home.paths.hookSocket(), each.answer);
        const testing::ProgramRun run = home.run(each.arguments, each.input);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, each.output);
        EXPECT_EQ(run.standardError, each.line + "\n");
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// Input that has not ended by the request's deadline (nothing yet, half a request, or a whole one
// whose writer never closes it) is sent to be recorded with why and with what had come of it, and
// said so in one line on standard error; Claude Code asks the user.
TEST(HookTool, InputThatDoesNotEndByTheDeadlineIsSentToBeRecordedAndSaidSo) {
    const struct {
        const char* name;
        std::string written;
        std::optional<std::string> eventName; // as sent
        bool toolInput;                       // whether the tool input was sent
    } cases[] = {
        {"nothing", "", std::nullopt, false},
        {"half a request", permissionRequest.substr(0, 50), "PermissionRequest", false},
        {"a whole request", permissionRequest, "PermissionRequest", true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const HookToolHome home;
        const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
        testing::ProgramOptions options{claudeWithDeadline("1"), home.environment(), each.written};
        options.holdInputOpen = true;
        options.timeLimit = testing::hangLimit();
        const testing::ProgramRun run =
            testing::runProgram(HookToolHome::hookTool(), options, home.folder.path());
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, std::string(hook::HookInput::notEndedLine) + "\n");
        EXPECT_GE(run.duration, 1s);

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].unreadable, "input did not end in time");
        EXPECT_EQ(requests[0].payload.hookEventName, each.eventName.value_or(""));
        EXPECT_EQ(requests[0].payload.toolInput.has_value(), each.toolInput);
    }
}

// Input that had ended, but that the hook could read only once the request's deadline had passed
// (a deadline shorter than any reading), is sent to be recorded as read after its deadline, with
// what is left of the run for Corvane's word, and said so in one true line; Claude Code asks the
// user, whatever Corvane answers.
TEST(HookTool, InputReadWholeOnlyAfterTheDeadlineIsSentToBeRecordedAndSaidSoOnce) {
    const HookToolHome home;
    const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
    const testing::ProgramRun run = home.run(claudeWithDeadline("1e-6"), permissionRequest);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError, std::string(hook::HookInput::readLateLine) + "\n");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].readAfterDeadline, true);
    EXPECT_TRUE(requests[0].readWhole());
    EXPECT_TRUE(requests[0].payload.toolInput.has_value());
    EXPECT_GT(requests[0].deadline, 1e-6);
}

// A process of its own, started just now, that holds the instance lock as a Corvane does from the
// first moments of its start, until it quits or is killed at the end.
class InstanceLockHolder {
public:
    explicit InstanceLockHolder(const std::filesystem::path& lock) {
        std::filesystem::create_directories(lock.parent_path());
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("no pipe");
        const char* const path = lock.c_str();
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only system calls from here on: the test's other threads may hold any lock.
            const int file = ::open(path, O_RDWR | O_CREAT, 0600);
            if (file < 0 || ::flock(file, LOCK_EX) != 0)
                ::_exit(1);
            [[maybe_unused]] const ssize_t told = ::write(ready[1], "l", 1);
            for (;;)
                ::pause();
        }
        ::close(ready[1]);
        char locked = 0;
        [[maybe_unused]] const ssize_t heard = ::read(ready[0], &locked, 1);
        ::close(ready[0]);
    }
    ~InstanceLockHolder() { quit(); }
    InstanceLockHolder(const InstanceLockHolder&) = delete;
    InstanceLockHolder& operator=(const InstanceLockHolder&) = delete;

    // Ends the holder, and with it the lock.
    void quit() {
        if (pid_ < 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A prompt sent while Corvane starts (its instance lock held, its socket not served yet) waits
// for the socket within its deadline and is answered, on either agent's road.
TEST(HookTool, WaitsWithinItsDeadlineForTheSocketOfACorvaneThatIsStarting) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const HookToolHome home;
        const InstanceLockHolder starting(home.paths.instanceLock());
        std::filesystem::create_directories(home.folder / "hook");
        testing::StartedProgram hook(HookToolHome::hookTool(),
                                     {road.arguments, home.environment(), road.event(R"("ls")")},
                                     home.folder / "hook");
        // The socket comes after the hook's first look, as in the first seconds of a launch: once
        // the hook has found no socket and pauses before it looks again.
        ASSERT_TRUE(testing::eventually([&] { return pausing(hook.pid()); }));
        const RecordingHookServer server(home.paths.hookSocket(), HookDecision::allow);
        const testing::ProgramRun run = hook.wait(testing::hangLimit());
        EXPECT_EQ(run.standardOutput, road.allowed);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// A hook that waited for a starting Corvane that never served its socket falls back and says why
// in one line on standard error: at its deadline while that Corvane still starts, at once when it
// quits.
TEST(HookTool, GivesUpOnAStartingCorvaneThatServesNoSocketWithOneLineOnStandardError) {
    {
        SCOPED_TRACE("the deadline passes");
        const HookToolHome home;
        const InstanceLockHolder starting(home.paths.instanceLock());
        const testing::ProgramRun run = home.run(claudeWithDeadline("1"), permissionRequest);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError,
                  "Corvane did not answer: it was still starting when the request's deadline passed.\n");
    }
    for (const Road& road : roads) {
        SCOPED_TRACE(std::string(road.name) + ", the starting Corvane quits");
        const HookToolHome home;
        InstanceLockHolder starting(home.paths.instanceLock());
        std::filesystem::create_directories(home.folder / "hook");
        testing::StartedProgram hook(HookToolHome::hookTool(),
                                     {road.arguments, home.environment(), road.event(R"("ls")")},
                                     home.folder / "hook");
        ASSERT_TRUE(testing::eventually([&] { return pausing(hook.pid()); }));
        starting.quit();
        const testing::ProgramRun run = hook.wait(testing::hangLimit());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, road.notAnswered);
        EXPECT_EQ(run.standardError, "Corvane did not answer: it quit before it served its hook socket.\n");
    }
}

// With no Corvane running, whether it never ran or has quit and left its lock file, the hook
// falls back at once and silently, without waiting for its deadline. The deadline is the longest a
// hook accepts, longer than a test waits before it calls a run hung: a hook that waited for it
// would be killed.
TEST(HookTool, WithNoCorvaneRunningFallsBackWithoutWaitingForItsDeadline) {
    static_assert(std::chrono::duration<double>(testing::hangLimit()).count() < hook::maximumClaudeDeadline);
    for (const Road& road : roads) {
        for (const bool quitEarlier : {false, true}) {
            SCOPED_TRACE(std::string(road.name) +
                         (quitEarlier ? ", a lock file nobody holds" : ", no lock file"));
            const HookToolHome home;
            if (quitEarlier) {
                std::filesystem::create_directories(home.paths.run());
                std::ofstream(home.paths.instanceLock()) << "";
            }
            std::vector<std::string> arguments = road.arguments;
            if (arguments == claude)
                arguments = claudeWithDeadline(std::to_string(int(hook::maximumClaudeDeadline)));
            testing::ProgramOptions options{arguments, home.environment(), road.event(R"("ls")")};
            options.timeLimit = testing::hangLimit();
            const testing::ProgramRun run =
                testing::runProgram(HookToolHome::hookTool(), options, home.folder.path());
            EXPECT_FALSE(run.timedOut) << "the hook waited for its deadline";
            EXPECT_EQ(run.standardOutput, road.notAnswered);
            EXPECT_EQ(run.standardError, "");
            EXPECT_EQ(run.status, 0);
        }
    }
}

// Whether the process has set a handler for the signal (its "SigCgt" mask in /proc).
bool catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    }
    return false;
}

// The run's time limit ends a run that stalls anywhere, with the answer of no answer on either
// road: nothing for Claude Code, {} for Cursor.
TEST(HookTool, TheAlarmEndsAStalledRunWithTheEmptyAnswerOfItsAgent) {
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const HookToolHome home;
        // Standard input stays open; the run limit is brought forward by sending the alarm once the
        // hook is waiting for its input with the alarm's handler in place.
        std::filesystem::create_directories(home.folder / "stalled");
        testing::StartedProgram hook(HookToolHome::hookTool(),
                                     {road.arguments, home.environment(), std::nullopt},
                                     home.folder / "stalled");
        testing::eventually([&] { return catches(hook.pid(), SIGALRM); });
        ASSERT_TRUE(catches(hook.pid(), SIGALRM));
        hook.signal(SIGALRM);
        const testing::ProgramRun run = hook.wait(testing::hangLimit());
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.standardOutput, road.notRead);
        EXPECT_EQ(run.standardError, "");
    }
}

} // namespace
} // namespace corvane::hookToolTests
