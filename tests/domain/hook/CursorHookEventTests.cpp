/*
 * Checks how a Cursor hook event is read from JSON, compared, classified, cut down for forwarding
 * and answered. Events come either from text, through the decoding helper, or from an event name
 * alone with fields set afterwards. The decoded values feed the query methods, so a change in how
 * a key is read also shows up in the permission and forwarding tests. The tests share no state and
 * can run in any order.
 */
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::cursorHookEventTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Malformed text surfaces as the codec's DecodingError, which the strictness test relies on.
CursorHookEvent event(const std::string& text) {
    return decodeText<CursorHookEvent>(text);
}

TEST(CursorHookEvent, ReadsCursorsKeysStrictly) {
    const auto read =
        event(R"({"hook_event_name":"afterShellExecution","conversation_id":"c","workspace_roots":["/a"],)"
              R"("output":"done","is_background_agent":null,"unknown":[1]})");
    EXPECT_EQ(read.terminalOutput, "done");
    EXPECT_EQ(read.workspaceRoots, std::vector<std::string>{"/a"});
    EXPECT_FALSE(read.isBackgroundAgent);
    // Writing drops what reading treated as absent: the null is_background_agent and the unknown
    // key are both gone, so the text is shorter than the input yet decodes to an equal event.
    EXPECT_EQ(
        encodeText(read),
        R"({"hook_event_name":"afterShellExecution","conversation_id":"c","workspace_roots":["/a"],"output":"done"})");
    EXPECT_EQ(event(encodeText(read)), read);

    // One input lacks the required event name. The others give an optional key the wrong type,
    // which must fail the whole event rather than read as absent.
    for (const char* bad :
         {R"({"conversation_id":"c"})", R"({"hook_event_name":"stop","is_background_agent":"yes"})",
          R"({"hook_event_name":"stop","workspace_roots":"/a"})", R"({"hook_event_name":"stop","cwd":1})"}) {
        EXPECT_THROW(event(bad), DecodingError) << bad;
    }
}

TEST(CursorHookEvent, EqualityAndHashCoverEveryField) {
    const auto base =
        event(R"({"hook_event_name":"stop","workspace_roots":["/a","/b"],"tool_input":{"a":1}})");
    // Equal events must hash alike however they were written: here the keys come in another order
    // and 1 is written as 1.0.
    EXPECT_EQ(std::hash<CursorHookEvent>{}(base),
              std::hash<CursorHookEvent>{}(event(R"({"tool_input":{"a":1.0},"workspace_roots":["/a","/b"],)"
                                                 R"("hook_event_name":"stop"})")));
    // The order of the workspace roots is part of the value.
    EXPECT_NE(base,
              event(R"({"hook_event_name":"stop","workspace_roots":["/b","/a"],"tool_input":{"a":1}})"));
    // An empty output is present and so differs from a missing one.
    EXPECT_NE(
        base,
        event(
            R"({"hook_event_name":"stop","workspace_roots":["/a","/b"],"tool_input":{"a":1},"output":""})"));
}

TEST(CursorHookEvent, PermissionEventsAndWhetherTheyCarryWhatADecisionNeeds) {
    // The two flags are separate: permission depends on the event name, supported also on the
    // fields. An event can ask for permission and still lack what a decision needs.
    struct Case {
        const char* json;
        bool permission;
        bool supported;
    };
    // A shell event needs a command that is not just white space and an absolute cwd, so "/tmp"
    // passes and "tmp" does not. An MCP event needs a non-empty tool name and a tool input that is
    // an object, or a string holding the JSON text of one. Event names match by exact case, and
    // preToolUse is no permission event even with a command and cwd.
    const Case cases[] = {
        {R"({"hook_event_name":"beforeShellExecution","command":"ls","cwd":"/tmp"})", true, true},
        {R"({"hook_event_name":"beforeShellExecution","command":"ls","cwd":"tmp"})", true, false},
        {R"({"hook_event_name":"beforeShellExecution","command":"ls"})", true, false},
        {R"({"hook_event_name":"beforeShellExecution","command":" \n\t ","cwd":"/tmp"})", true, false},
        {R"({"hook_event_name":"BeforeShellExecution","command":"ls","cwd":"/tmp"})", false, false},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"t","mcp_server_name":"s","tool_input":{"a":1}})",
         true, true},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"t","mcp_server_name":"s","tool_input":"{\"a\":1}"})",
         true, true},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"t","mcp_server_name":"s","tool_input":"not json"})",
         true, false},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"t","mcp_server_name":"s","tool_input":[1]})",
         true, false},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"t","mcp_server_name":"s"})", true, false},
        {R"({"hook_event_name":"beforeMCPExecution","tool_name":"","mcp_server_name":"s","tool_input":{}})",
         true, false},
        {R"({"hook_event_name":"preToolUse","command":"ls","cwd":"/tmp"})", false, false},
    };
    for (const auto& c : cases) {
        const auto read = event(c.json);
        EXPECT_EQ(read.permissionEvent(), c.permission) << c.json;
        EXPECT_EQ(read.supportedPermissionInput(), c.supported) << c.json;
    }
    // Both spellings of the tool input, object and string, must map to the same value, so callers
    // need not know which one arrived.
    EXPECT_EQ(event(R"({"hook_event_name":"e","tool_input":{"a":1}})").mappedToolInput(),
              event(R"({"hook_event_name":"e","tool_input":"{\"a\":1}"})").mappedToolInput());
    // The string is valid JSON but holds an array, so there is no mapping.
    EXPECT_FALSE(event(R"({"hook_event_name":"e","tool_input":"[1]"})").mappedToolInput());
}

TEST(CursorHookEvent, ForwardsAPreToolUseEventWithAtMostItsFilePath) {
    const auto withPath = event(R"({"hook_event_name":"preToolUse","tool_name":"Write",)"
                                R"("tool_input":{"file_path":"/a/b.txt","content":"secret"}})");
    // Copying the event and replacing only the tool input proves that forwarding keeps the other
    // fields and drops "content".
    auto expected = withPath;
    expected.toolInput = decodeText<JSONValue>(R"({"file_path":"/a/b.txt"})");
    EXPECT_EQ(withPath.forwarded(), expected);

    // A tool input given as a string is forwarded as an object. The file_path value passes through
    // whatever its type, here the number 7.
    const auto textInput =
        event(R"({"hook_event_name":"preToolUse","tool_input":"{\"file_path\":7,\"x\":1}"})");
    EXPECT_EQ(textInput.forwarded().toolInput, decodeText<JSONValue>(R"({"file_path":7})"));

    // With no file_path to keep, the tool input becomes absent, not an empty object.
    const auto withoutPath = event(R"({"hook_event_name":"preToolUse","tool_input":{"content":"secret"}})");
    EXPECT_FALSE(withoutPath.forwarded().toolInput);

    // The cut applies to preToolUse; this shell event is forwarded whole, content included.
    const auto shell = event(R"({"hook_event_name":"beforeShellExecution","tool_input":{"content":"x"}})");
    EXPECT_EQ(shell.forwarded(), shell);
}

TEST(CursorHookEvent, RecognisesDispatchPromptsByTheirFirstNonEmptyLine) {
    const std::string id = "0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B";
    const std::string lower = "0f8e4c2a-1b3d-4e5f-8a9b-0c1d2e3f4a5b";
    struct Case {
        std::string prompt;
        bool dispatch;
    };
    // Leading empty lines are skipped, then the whole line must be the marker with a UUID of
    // either letter case. A space before or after it breaks the match, and so does "\r", because
    // lines end at "\n" alone and the carriage return stays part of the line.
    const Case cases[] = {
        {"\n\n[CORVANE-DISPATCH:" + id + "]\nDo the task", true},
        {"[CORVANE-DISPATCH:" + lower + "]", true},
        {"[CORVANE-DISPATCH:not-a-uuid]\nDo the task", false},
        {" [CORVANE-DISPATCH:" + id + "]", false},
        {"[CORVANE-DISPATCH:" + id + "] ", false},
        {"Task first\n[CORVANE-DISPATCH:" + id + "]", false},
        {"[CORVANE-DISPATCH:" + id + "]\r\nDo the task", false},
        {"[CORVANE-DISPATCH:]", false},
        {"\n\n", false},
    };
    for (const auto& c : cases) {
        CursorHookEvent submitted{"beforeSubmitPrompt"};
        submitted.prompt = c.prompt;
        EXPECT_EQ(submitted.isCorvanePrompt(), c.dispatch) << c.prompt;
    }
    // An event with no prompt at all is answered without reading one.
    EXPECT_FALSE(CursorHookEvent{"beforeSubmitPrompt"}.isCorvanePrompt());
}

TEST(CursorHookEvent, AnswersEachEventExactly) {
    CursorHookEvent dispatch{"beforeSubmitPrompt"};
    dispatch.prompt = "[CORVANE-DISPATCH:0F8E4C2A-1B3D-4E5F-8A9B-0C1D2E3F4A5B]\ntask";
    CursorHookEvent ordinary{"beforeSubmitPrompt"};
    ordinary.prompt = "Fix the build";
    struct Case {
        CursorHookEvent event;
        bool allow;
        const char* answer;
    };
    // Permission events turn a refusal into "ask", not a denial. A dispatch prompt is held back
    // when not allowed, while an ordinary or missing prompt continues either way. Other names, a
    // wrongly capitalised one included, get an empty object.
    const Case cases[] = {
        {CursorHookEvent("beforeShellExecution"), true, R"({"permission":"allow"})"},
        {CursorHookEvent("beforeShellExecution"), false, R"({"permission":"ask"})"},
        {CursorHookEvent("beforeMCPExecution"), false, R"({"permission":"ask"})"},
        {dispatch, false, R"({"continue":false})"},
        {dispatch, true, R"({"continue":true})"},
        {ordinary, false, R"({"continue":true})"},
        {CursorHookEvent("beforeSubmitPrompt"), false, R"({"continue":true})"},
        {CursorHookEvent("stop"), true, "{}"},
        {CursorHookEvent("preToolUse"), false, "{}"},
        {CursorHookEvent("BeforeShellExecution"), true, "{}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.event.output(c.allow), c.answer) << c.event.hookEventName << " allow " << c.allow;
        // An event whose answer is the same either way need not wait for the decision.
        EXPECT_EQ(c.event.answerFollowsDecision(), c.event.output(true) != c.event.output(false))
            << c.event.hookEventName;
    }
}

} // namespace
} // namespace corvane::cursorHookEventTests
