/*
 * Feeds scripted history records to CodexPatchLifecycle and checks its answer to each. A trail has
 * a fixed order: the exec tool is declared once, then each patch is a call, its completed file
 * change and its output, after which the lifecycle is idle and can take the next call. The
 * builders make records that are accepted by default, and a test varies one argument to get a
 * refusal. An answer is true for accepted, false for refused and empty for a record that plays no
 * part in a trail.
 */
#include "domain/codex/CodexPatchLifecycle.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/WorkspaceContainment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::codexPatchLifecycleTests {
namespace {

namespace fs = std::filesystem;
using json::Json;

const std::string conversation = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string turn = "0199a1b3-0000-7000-8000-000000000001";
const std::string otherTurn = "0199a1b3-0000-7000-8000-000000000002";
// The first output text must have this form and end right after the last line feed. The seconds
// may be whole, as in "12", but a point must be followed by digits, so "1." is refused.
const std::string reportText = "Script completed\nWall time 0.5 seconds\nOutput:\n";

// One record offered to the lifecycle: a declaration goes to declareTools, anything else to
// observe with the turn the scan is in.
struct Step {
    enum class Kind { declare, observe };
    Kind kind;
    // Read only for observe steps; a declaration passes just its payload.
    std::string type;
    Json payload;
    // The turn handed to observe, separate from any "turn_id" inside the payload. Empty means that
    // no turn is open.
    std::optional<std::string> turn;
    // True for accepted, false for refused, empty for a record the lifecycle ignores. A
    // declaration answers only true or false.
    std::optional<bool> expected;
};

// The defaults give the one combination the tests see accepted; a row changes either the type or
// the format to show that both are checked.
Json execTool(std::string_view type = "custom", std::string_view format = "grammar") {
    return {{"name", "exec"}, {"type", type}, {"format", {{"type", format}, {"definition", "start: /.+/"}}}};
}

Json toolNamespace(std::string_view name, Json tools) {
    return {{"type", "namespace"}, {"name", name}, {"tools", std::move(tools)}};
}

// The role is a parameter because a declaration of exec is accepted from "developer" and refused
// from "user".
Step declare(Json namespaces, std::optional<bool> expected, std::string_view role = "developer") {
    return {Step::Kind::declare,
            "response_item",
            {{"type", "additional_tools"}, {"role", role}, {"tools", std::move(namespaces)}},
            std::nullopt,
            expected};
}

// Expects acceptance by default, since nearly every sequence must begin with this step before a
// call can be accepted.
Step declareExec(std::optional<bool> expected = true) {
    return declare(Json::array({toolNamespace("functions", Json::array({execTool()}))}), expected);
}

// The literal is inserted as it stands, with its own quotes, so a test can pass broken ones. In
// the raw string "\n" stays a backslash and an "n", an escape inside the script's string and not a
// real line feed.
std::string
patchInput(std::string_view literal = R"("*** Begin Patch\n*** Add File: src/a.txt\n+a\n*** End Patch\n")") {
    return "text(await tools.apply_patch(" + std::string(literal) + "));";
}

// Passing std::nullopt as the turn makes a call outside any turn, which is refused.
Step call(std::string_view id, std::optional<bool> expected, std::optional<std::string> inTurn = turn,
          std::string input = patchInput()) {
    return {Step::Kind::observe,
            "response_item",
            {{"type", "custom_tool_call"},
             {"name", "exec"},
             {"status", "completed"},
             {"call_id", id},
             {"input", input}},
            std::move(inTurn),
            expected};
}

// A change object; "move_path" only when given.
Json change(std::optional<Json> movePath = std::nullopt) {
    Json made = {{"type", "add"}, {"unified_diff", "@@ -0,0 +1 @@\n+a\n"}};
    // The optional tells a missing key from a null one: change() writes no "move_path", while
    // change(nullptr) writes it as null. Both are accepted.
    if (movePath)
        made["move_path"] = std::move(*movePath);
    return made;
}

// The changes are keyed by path, so each needs its own file name to be counted. A count of 0 gives
// an empty object, not null.
Json changes(int count) {
    Json made = Json::object();
    for (int n = 0; n < count; ++n)
        made["src/file" + std::to_string(n) + ".txt"] = change();
    return made;
}

// The thread and turn given here go into the payload, while the step itself always runs in the
// usual turn. Another value therefore makes the record disagree with the scan, which is how the
// mismatch rows work.
Step fileChange(std::string_view item, Json itemChanges, std::optional<bool> expected,
                std::string_view thread = conversation, std::string_view turnID = turn) {
    return {Step::Kind::observe,
            "event_msg",
            {{"type", "item_completed"},
             {"thread_id", thread},
             {"turn_id", turnID},
             {"item",
              {{"type", "FileChange"},
               {"status", "completed"},
               {"id", item},
               {"changes", std::move(itemChanges)}}}},
            turn,
            expected};
}

// The output has two texts: the report of the script, then its result as JSON. Only an empty
// object is accepted as the result in these tests; one with a key, or text that does not parse, is
// refused.
Step output(std::string_view id, std::optional<bool> expected, std::string_view first = reportText,
            std::string_view second = "{}") {
    return {Step::Kind::observe,
            "response_item",
            {{"type", "custom_tool_call_output"},
             {"call_id", id},
             {"output", Json::array({{{"type", "input_text"}, {"text", first}},
                                     {{"type", "input_text"}, {"text", second}}})}},
            turn,
            expected};
}

// A whole accepted trail for one call.
std::vector<Step> trail(std::string_view id, std::string_view item) {
    // Two trails in one sequence need different call and item ids, because the lifecycle remembers
    // both after a trail has closed.
    return {call(id, true), fileChange(item, changes(1), true), output(id, true)};
}

// Joins sequences from left to right. A braced list cannot be an operand, which is why the callers
// spell out std::vector<Step>.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class CodexPatchLifecycleTest : public ::testing::Test {
protected:
    // Runs after the members are initialised, so workspaceFolder is built before these directories
    // exist.
    void SetUp() override { fs::create_directories(workspace / "src"); }

    // Runs the steps on a fresh lifecycle, checking each answer, and that an answer other than
    // true left every field as it was.
    CodexPatchLifecycle run(const std::string& name, const std::vector<Step>& steps) {
        CodexPatchLifecycle lifecycle;
        for (std::size_t index = 0; index < steps.size(); ++index) {
            const Step& step = steps[index];
            // Taken anew before each step, so the comparison below covers that step alone.
            const CodexPatchLifecycle before = lifecycle;
            // declareTools returns a plain bool; wrapping it gives both branches the same type.
            const std::optional<bool> answer =
                step.kind == Step::Kind::declare
                    ? std::optional<bool>(lifecycle.declareTools(step.payload))
                    : lifecycle.observe(step.type, step.payload, conversation, step.turn, workspaceFolder);
            EXPECT_EQ(answer, step.expected)
                << name << ", step " << index << ": " << json::write(step.payload);
            // Covers both false and an empty answer: a refused record must leave no more trace
            // than an ignored one.
            if (answer != true) {
                EXPECT_EQ(lifecycle, before) << name << ", step " << index << " changed the lifecycle";
            }
        }
        return lifecycle;
    }

    // The next two members are each built from the one before, so the order of these declarations
    // matters.
    testing::TemporaryDirectory folder;
    fs::path workspace = folder / "workspace";
    // The workspace as the programs pass it: the file system answers for it.
    WorkspaceFolder workspaceFolder = platform::workspaceFolder(workspace.string());
};

// One declaration serves both calls of the second sequence. The third stops after the call, and
// the lifecycle must then report that it is not idle.
TEST_F(CodexPatchLifecycleTest, ACompleteTrailIsAcceptedStepByStepAndLeavesTheLifecycleIdle) {
    CodexPatchLifecycle lifecycle =
        run("one call", std::vector<Step>{declareExec()} + trail("call-1", "item-1"));
    EXPECT_TRUE(lifecycle.isIdle());
    lifecycle = run("two calls",
                    std::vector<Step>{declareExec()} + trail("call-1", "item-1") + trail("call-2", "item-2"));
    EXPECT_TRUE(lifecycle.isIdle());
    lifecycle = run("open", {declareExec(), call("call-1", true)});
    EXPECT_FALSE(lifecycle.isIdle());
}

TEST_F(CodexPatchLifecycleTest, SequencesThatBreakTheTrailAreRefusedWithoutChangingIt) {
    // Two exec tools spoil the whole declaration: the call after it is refused as if nothing had
    // been declared.
    const Json twoExecTools =
        Json::array({toolNamespace("functions", Json::array({execTool(), execTool()}))});
    // The count runs over all namespaces together, so one exec in each of two is also one too
    // many.
    const Json execInTwoNamespaces = Json::array({toolNamespace("functions", Json::array({execTool()})),
                                                  toolNamespace("more", Json::array({execTool()}))});
    // This declaration is answered with true, yet it does not permit a call, so the call in its
    // row is still refused.
    const Json noExecTool =
        Json::array({toolNamespace("functions", Json::array({{{"name", "shell"}, {"type", "custom"}}}))});
    // Arrives while a call is pending. It is ignored and the call stays open, so the file change
    // that follows is still accepted.
    const Json commandItem = {
        {"type", "item_completed"},
        {"thread_id", conversation},
        {"turn_id", turn},
        {"item", {{"type", "CommandExecution"}, {"status", "completed"}, {"id", "item-9"}}}};
    // Rows often go on after a refusal with a step that must be accepted, which proves that the
    // trail was not broken: a call id of 257 characters is refused, then one of 256 is taken.
    // Accepted variants mark the limits, as with 128 changes against 129. Paths are checked
    // against the workspace, both the changed file and a "move_path". In the last row a call
    // payload under "turn_context" is ignored, so the outer record type counts too.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"call before the exec declaration", {call("call-1", false)}},
        {"call outside a turn", {declareExec(), call("call-1", false, std::nullopt)}},
        {"call while another is pending", {declareExec(), call("call-1", true), call("call-2", false)}},
        {"call id reused after it closed",
         std::vector<Step>{declareExec()} + trail("call-1", "item-1") +
             std::vector<Step>{call("call-1", false), call("call-2", true)}},
        {"call id too long",
         {declareExec(), call(std::string(257, 'c'), false), call(std::string(256, 'c'), true)}},
        {"two exec tools in one declaration", {declare(twoExecTools, false), call("call-1", false)}},
        {"exec tools in two namespaces", {declare(execInTwoNamespaces, false)}},
        {"a second exec declaration", {declareExec(), declareExec(false), call("call-1", true)}},
        {"a declaration without exec changes nothing", {declare(noExecTool, true), call("call-1", false)}},
        {"exec declared by the user",
         {declare(Json::array({toolNamespace("functions", Json::array({execTool()}))}), false, "user")}},
        {"exec outside the functions namespace",
         {declare(Json::array({toolNamespace("tools", Json::array({execTool()}))}), false)}},
        {"exec of another type",
         {declare(Json::array({toolNamespace("functions", Json::array({execTool("function")}))}), false)}},
        {"exec with another format",
         {declare(Json::array({toolNamespace("functions", Json::array({execTool("custom", "text")}))}),
                  false)}},
        {"tools that are not objects", {declare(Json::array({"functions"}), false)}},
        {"changes reported in another turn",
         {declareExec(), call("call-1", true),
          fileChange("item-1", changes(1), false, conversation, otherTurn)}},
        {"thread id differing only in case",
         {declareExec(), call("call-1", true),
          fileChange("item-1", changes(1), true, "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B")}},
        {"another thread",
         {declareExec(), call("call-1", true),
          fileChange("item-1", changes(1), false, "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c")}},
        {"changes without a pending call", {declareExec(), fileChange("item-1", changes(1), false)}},
        {"changes reported twice",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          fileChange("item-2", changes(1), false)}},
        {"an item id reused",
         std::vector<Step>{declareExec()} + trail("call-1", "item-1") +
             std::vector<Step>{call("call-2", true), fileChange("item-1", changes(1), false)}},
        {"no changes", {declareExec(), call("call-1", true), fileChange("item-1", changes(0), false)}},
        {"129 changes", {declareExec(), call("call-1", true), fileChange("item-1", changes(129), false)}},
        {"128 changes", {declareExec(), call("call-1", true), fileChange("item-1", changes(128), true)}},
        {"move_path null",
         {declareExec(), call("call-1", true), fileChange("item-1", {{"src/a.txt", change(nullptr)}}, true)}},
        {"move_path inside",
         {declareExec(), call("call-1", true),
          fileChange("item-1", {{"src/a.txt", change("src/b.txt")}}, true)}},
        {"move_path outside",
         {declareExec(), call("call-1", true),
          fileChange("item-1", {{"src/a.txt", change("../b.txt")}}, false)}},
        {"move_path 5",
         {declareExec(), call("call-1", true), fileChange("item-1", {{"src/a.txt", change(5)}}, false)}},
        {"a path outside",
         {declareExec(), call("call-1", true), fileChange("item-1", {{"/etc/passwd", change()}}, false)}},
        {"a change of unknown type",
         {declareExec(), call("call-1", true),
          fileChange("item-1", {{"src/a.txt", {{"type", "chmod"}, {"unified_diff", ""}}}}, false)}},
        {"output before the changes", {declareExec(), call("call-1", true), output("call-1", false)}},
        {"output of another call",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-2", false), output("call-1", true)}},
        {"whole seconds",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-1", true, "Script completed\nWall time 12 seconds\nOutput:\n")}},
        {"something after the last line feed",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-1", false, reportText + "done")}},
        {"no digits after the point",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-1", false, "Script completed\nWall time 1. seconds\nOutput:\n")}},
        {"a result with a key",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-1", false, reportText, R"({"error":"x"})")}},
        {"a result that is not JSON",
         {declareExec(), call("call-1", true), fileChange("item-1", changes(1), true),
          output("call-1", false, reportText, "{")}},
        {"a completed item of another type",
         {declareExec(),
          call("call-1", true),
          {Step::Kind::observe, "event_msg", commandItem, turn, std::nullopt},
          fileChange("item-1", changes(1), true)}},
        {"other records",
         {declareExec(),
          {Step::Kind::observe, "response_item", {{"type", "message"}, {"role", "user"}}, turn, std::nullopt},
          {Step::Kind::observe, "turn_context", {{"type", "custom_tool_call"}}, turn, std::nullopt},
          {Step::Kind::observe, "response_item", {{"name", "exec"}}, turn, std::nullopt}}},
    };
    for (const auto& c : cases)
        run(c.name, c.steps);
}

// White space is allowed around the whole script and around the literal, including the wide space
// U+2003. The closing semicolon is required, and two literals side by side are refused.
TEST_F(CodexPatchLifecycleTest, ACallInputMustBeOneStringLiteralInsideTheApplyPatchCall) {
    const auto inputOfSize = [](std::size_t bytes) {
        // Subtracts the script with an empty literal, 34 bytes, so the result has exactly the
        // wanted size: 524288 leaves 524254 filler characters. A size below 34 would wrap round,
        // as the type is unsigned.
        const std::size_t filler = bytes - patchInput("\"\"").size();
        return patchInput("\"" + std::string(filler, 'a') + "\"");
    };
    // The size limit applies to the whole script and not only to the patch text: 524288 bytes pass
    // and one more is refused.
    const struct {
        std::string input;
        bool expected;
    } cases[] = {
        {patchInput(), true},
        {" \n\t" + patchInput() + "\n\u2003", true},
        {patchInput(R"( "spaced" )"), true},
        {patchInput().substr(0, patchInput().size() - 1), false},
        {patchInput(R"({"patch":"x"})"), false},
        {patchInput(R"("a" "b")"), false},
        {patchInput(R"("unterminated)"), false},
        {"text(await tools.apply_patch());", false},
        {"text(await tools.apply_patch(", false},
        {inputOfSize(524288), true},
        {inputOfSize(524289), false},
    };
    // The message shows only the first 80 characters, because the largest inputs are half a
    // megabyte long.
    for (const auto& c : cases)
        EXPECT_EQ(CodexPatchLifecycle::isPatchInput(c.input), c.expected) << c.input.substr(0, 80);

    // The same rule holds inside observe: a call to exec with a bad input is refused, not ignored
    // as an unrelated record.
    run("a call with a broken input", {declareExec(), call("call-1", false, turn, patchInput("{}"))});
}

// Selection goes by the name "exec" alone. Of the three tools two are returned, including the one
// of type "function"; judging type and format is left to declareTools.
TEST_F(CodexPatchLifecycleTest, ExecToolsArePairedWithTheirNamespaceName) {
    const Json declared = {
        {"name", "functions"},
        {"tools", Json::array({execTool(), {{"name", "shell"}}, {{"name", "exec"}, {"type", "function"}}})}};
    const auto tools = CodexPatchLifecycle::execTools(declared);
    ASSERT_EQ(tools.size(), 2u);
    EXPECT_EQ(tools[0].namespaceName, "functions");
    EXPECT_EQ(*tools[1].tool, (Json{{"name", "exec"}, {"type", "function"}}));

    // A namespace name that is not a string does not hide the tool; it is returned without a name,
    // so the caller can still refuse it.
    EXPECT_EQ(CodexPatchLifecycle::execTools({{"name", 7}, {"tools", Json::array({execTool()})}})
                  .front()
                  .namespaceName,
              std::nullopt);
    // Tools that are missing or not a list give an empty result, not an exception.
    EXPECT_TRUE(CodexPatchLifecycle::execTools({{"name", "functions"}, {"tools", "exec"}}).empty());
    EXPECT_TRUE(CodexPatchLifecycle::execTools({{"name", "functions"}}).empty());
}

} // namespace
} // namespace corvane::codexPatchLifecycleTests
