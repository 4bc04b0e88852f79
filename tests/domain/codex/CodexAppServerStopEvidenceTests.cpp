/*
 * Checks the predicates that judge whether a Codex thread, turn, item or file change, given as
 * JSON, counts as idle or settled. Each test builds one valid value and hands it to the fixture's
 * check with a table of small changes, so a refused case differs from an accepted value in the
 * point its name states. The fixture supplies a real directory tree, because the working directory
 * cases depend on a symbolic link as well as on path text. The turn test also passes a fixed
 * current time, which keeps its time limits independent of the machine's clock.
 */
#include "domain/codex/CodexAppServerStopEvidence.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/WorkspaceContainment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cmath>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::codexAppServerStopEvidenceTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
namespace evidence = CodexAppServerStopEvidence;

const std::string threadID = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string turnID = "0199a1b3-0000-7000-8000-000000000001";
constexpr double nowSeconds = 1757080800;

// A case: a change to a valid value (nothing for the value as it is) and the expected answer.
struct Case {
    const char* name;
    std::function<void(Json&)> change;
    bool expected;
};

// Sets the member at the JSON pointer.
std::function<void(Json&)> set(const std::string& pointer, Json value) {
    // Captures the pointer and value by copy, since the returned function runs after this call has
    // ended. Writing through a pointer creates a member that is absent, which is how "/error" gets
    // into a turn that has none.
    return [pointer = Json::json_pointer(pointer), value](Json& target) { target[pointer] = value; };
}

// Removes the member at the JSON pointer.
std::function<void(Json&)> remove(const std::string& pointer) {
    return [pointer = Json::json_pointer(pointer)](Json& target) {
        // Erasing by key needs the parent object: "/item/exitCode" is split into the parent
        // "/item" and the key "exitCode".
        target[pointer.parent_pointer()].erase(pointer.back());
    };
}

void unchanged(Json&) {}

// A workspace with a subfolder, a link to it from outside, and a folder beside it.
class CodexAppServerStopEvidenceTest : public ::testing::Test {
protected:
    // The link and the workspace differ as text but name the same directory, so comparing strings
    // alone would fail the link cases. The "outside" folder really exists, so a refusal there
    // can't be put down to a missing directory.
    void SetUp() override {
        fs::create_directories(workspace / "sub");
        fs::create_directories(folder / "outside");
        fs::create_directory_symlink(workspace, folder / "link");
    }

    // Runs the predicate on each changed copy of the valid value. The predicate's name serves only
    // the failure message, which also prints the changed JSON.
    void check(const char* predicate, const Json& valid, const std::vector<Case>& cases,
               const std::function<bool(const JSONValue&)>& test) {
        for (const Case& c : cases) {
            // A fresh copy for each case keeps one change from leaking into the next.
            Json value = valid;
            c.change(value);
            // EXPECT rather than ASSERT lets the remaining cases run after a failure.
            EXPECT_EQ(test(JSONValue(value)), c.expected) << predicate << ": " << c.name << "\n"
                                                          << json::write(value);
        }
    }

    // The order of these members matters: each one below is initialized from the one above it. All
    // of them are set before SetUp creates the directories.
    testing::TemporaryDirectory folder;
    fs::path workspace = folder / "workspace";
    std::string ws = workspace.string();
    // The workspace as the programs pass it: the file system answers for it.
    WorkspaceFolder wsFolder = platform::workspaceFolder(ws);
};

TEST_F(CodexAppServerStopEvidenceTest, AnIdleOwnedThreadIsTheDesktopsOwnInTheWorkspace) {
    // The parent is present but null here; the cases show that a missing key means the same, while
    // an empty string already counts as a parent.
    const Json thread = {{"id", threadID},
                         {"originator", "Codex Desktop"},
                         {"cliVersion", "0.167.0-alpha.3.2"},
                         {"parentThreadId", nullptr},
                         {"status", {{"type", "idle"}}},
                         {"cwd", ws}};
    // The working directory must be the workspace itself, however it is spelled: the link and a
    // trailing "/./" pass, a subfolder does not. The thread id, in contrast, is compared exactly,
    // so the same id in upper case is refused.
    check("isIdleOwnedThread", thread,
          {
              {"as it is", unchanged, true},
              {"the newer command-line version", set("/cliVersion", "0.167.0-alpha.4.1"), true},
              {"no parent key", remove("/parentThreadId"), true},
              {"cwd through a link to the workspace", set("/cwd", (folder / "link").string()), true},
              {"cwd with a trailing slash and a dot", set("/cwd", ws + "/./"), true},
              {"the work desktop", set("/originator", "codex_work_desktop"), false},
              {"a parent", set("/parentThreadId", "0199a1b2-0000-7000-8000-000000000009"), false},
              {"an empty parent", set("/parentThreadId", ""), false},
              {"another version", set("/cliVersion", "0.169.0"), false},
              {"no version", remove("/cliVersion"), false},
              {"another id", set("/id", "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5c"), false},
              {"the id in upper case", set("/id", "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B"), false},
              {"busy", set("/status/type", "active"), false},
              {"an empty status", set("/status", Json::object()), false},
              {"cwd in a subfolder", set("/cwd", ws + "/sub"), false},
              {"no cwd", remove("/cwd"), false},
              {"not an object", [](Json& value) { value = Json::array({value}); }, false},
          },
          [&](const JSONValue& value) { return evidence::isIdleOwnedThread(value, threadID, wsFolder); });
    // An object without any members must give false rather than fail on the missing keys.
    EXPECT_FALSE(evidence::isIdleOwnedThread(JSONValue(Json::object()), threadID, wsFolder));
}

TEST_F(CodexAppServerStopEvidenceTest, ASettledTurnCompletedOrStoppedAtAUsageLimitNoLaterThanASecondFromNow) {
    // There is no "error" member here, so the cases cover it as absent, null and filled.
    const Json turn = {
        {"id", turnID}, {"startedAt", nowSeconds - 60}, {"completedAt", nowSeconds}, {"status", "completed"}};
    const Json usageLimit = {{"codexErrorInfo", "usageLimitExceeded"},
                             {"message", "You've hit your usage limit."}};
    // Completion may lie up to and including one second after now: +1 passes and +1.5 fails. The
    // start may equal the completion but not follow it, so a start at +0.5 with completion at now
    // is refused.
    check("isSettledTurn", turn,
          {
              {"as it is", unchanged, true},
              {"an id in lower case", set("/id", "0199a1b3-0000-7000-8000-00000000000a"), true},
              {"error null", set("/error", nullptr), true},
              {"completed 0.5 s after now", set("/completedAt", nowSeconds + 0.5), true},
              {"completed 1 s after now", set("/completedAt", nowSeconds + 1), true},
              {"started when completed", set("/startedAt", nowSeconds), true},
              {"failed at a usage limit",
               [&](Json& value) {
                   // Status and error have to agree. A failed status without an error is refused,
                   // and so is this same error on a completed turn, so both members change
                   // together.
                   value["status"] = "failed";
                   value["error"] = usageLimit;
               },
               true},
              {"completed 1.5 s after now", set("/completedAt", nowSeconds + 1.5), false},
              {"started after it completed", set("/startedAt", nowSeconds + 0.5), false},
              {"completed with an error", set("/error", usageLimit), false},
              {"failed for another reason",
               [&](Json& value) {
                   value["status"] = "failed";
                   value["error"] = {{"codexErrorInfo", "other"}};
               },
               false},
              {"failed without an error", set("/status", "failed"), false},
              {"interrupted", set("/status", "interrupted"), false},
              {"in progress", set("/status", "inProgress"), false},
              {"an id that is not a UUID", set("/id", "turn-1"), false},
              {"no completion", remove("/completedAt"), false},
              {"a completion as text", set("/completedAt", "1757080800"), false},
              {"no start", remove("/startedAt"), false},
          },
          [](const JSONValue& value) {
              // The same constant the turn's times are built from, which makes the offsets in the
              // table exact.
              return evidence::isSettledTurn(value, Date::fromUnixSeconds(nowSeconds));
          });
}

TEST_F(CodexAppServerStopEvidenceTest, ASettledItemIsConversationOrFinishedWorkInsideTheWorkspace) {
    // The item's turn must be in this set; an otherwise valid item that names a turn ending in 2
    // is refused.
    const std::unordered_set<std::string> turns{turnID};
    const auto judged = [&](const JSONValue& value) {
        return evidence::isSettledItem(value, wsFolder, turns);
    };
    const Json message = {{"turnId", turnID},
                          {"item", {{"id", "item-1"}, {"type", "agentMessage"}, {"text", "Done."}}}};
    // Conversation items pass by their type, and an unknown type is refused rather than let
    // through.
    check("isSettledItem", message,
          {
              {"an agent message", unchanged, true},
              {"a plan", set("/item/type", "plan"), true},
              {"a hook prompt", set("/item/type", "hookPrompt"), true},
              {"another turn's item", set("/turnId", "0199a1b3-0000-7000-8000-000000000002"), false},
              {"an empty id", set("/item/id", ""), false},
              {"no type", remove("/item/type"), false},
              {"an unknown type", set("/item/type", "webSearch"), false},
              {"the thread creator",
               [](Json& value) {
                   // Replaces the whole item, so nothing of the message remains. This output and
                   // the refused one after it differ only in the tool's name; sharing the
                   // namespace is not enough.
                   value["item"] = {{"id", "i"},
                                    {"type", "functionCallOutput"},
                                    {"namespace", "codex_app"},
                                    {"name", "create_thread"}};
               },
               true},
              {"another tool's output",
               [](Json& value) {
                   value["item"] = {{"id", "i"},
                                    {"type", "functionCallOutput"},
                                    {"namespace", "codex_app"},
                                    {"name", "shell"}};
               },
               false},
          },
          judged);

    const Json command = {{"turnId", turnID},
                          {"item",
                           {{"id", "item-2"},
                            {"type", "commandExecution"},
                            {"cwd", ws},
                            {"source", "agent"},
                            {"command", "make test"},
                            {"status", "failed"},
                            {"exitCode", 1}}}};
    // The exit code must be a whole number that fits a signed 32-bit integer. -2147483648 passes
    // even when stored as a double, while 2^31 is one past the largest value. 2^32 would become 0
    // if it were cut to 32 bits, and so look like success. Unlike a thread, a command may run in a
    // subfolder of the workspace.
    check("isSettledItem (command)", command,
          {
              {"failed with exit code 1", unchanged, true},
              {"completed with exit code 0",
               [](Json& value) {
                   value["item"]["status"] = "completed";
                   value["item"]["exitCode"] = 0;
               },
               true},
              {"the lowest exit code", set("/item/exitCode", -2147483648.0), true},
              {"cwd in a subfolder", set("/item/cwd", ws + "/sub"), true},
              {"cwd through a link", set("/item/cwd", (folder / "link").string()), true},
              {"no source", remove("/item/source"), true},
              {"a null source", set("/item/source", nullptr), true},
              {"declined before it ran",
               [](Json& value) {
                   // A declined command never ran, so it must carry no exit code. The valid value
                   // has exit code 1, which is why it is erased here; the later case that changes
                   // just the status keeps the 1 and is refused.
                   value["item"]["status"] = "declined";
                   value["item"].erase("exitCode");
               },
               true},
              {"exit code 1.5", set("/item/exitCode", 1.5), false},
              {"exit code 2^32", set("/item/exitCode", std::pow(2.0, 32)), false},
              {"exit code 2^31", set("/item/exitCode", std::pow(2.0, 31)), false},
              {"no exit code", remove("/item/exitCode"), false},
              {"an exit code as text", set("/item/exitCode", "1"), false},
              {"declined with a process",
               [](Json& value) {
                   value["item"]["status"] = "declined";
                   // With the exit code gone, the process id is the one remaining sign that the
                   // command ran, so it alone decides this case.
                   value["item"].erase("exitCode");
                   value["item"]["processId"] = "17";
               },
               false},
              {"declined with an exit code", set("/item/status", "declined"), false},
              {"in progress", set("/item/status", "inProgress"), false},
              {"run by the user", set("/item/source", "userShell"), false},
              {"cwd outside", set("/item/cwd", (folder / "outside").string()), false},
              {"no command", remove("/item/command"), false},
          },
          judged);

    const Json fileChange = {
        {"turnId", turnID},
        {"item",
         {{"id", "item-3"},
          {"type", "fileChange"},
          {"status", "completed"},
          {"changes", Json::array({{{"path", "src/a.c"}, {"kind", {{"type", "add"}}}, {"diff", "+a\n"}}})}}}};
    // Makes a change that replaces the list with the given number of entries. The count is
    // captured by copy because the inner function outlives the call.
    const auto changeList = [](int count) {
        return [count](Json& value) {
            // Starting from an explicit array makes a count of 0 an empty list instead of null.
            Json changes = Json::array();
            for (int n = 0; n < count; ++n)
                changes.push_back({{"path", "src/f" + std::to_string(n) + ".c"},
                                   {"kind", {{"type", "update"}}},
                                   {"diff", ""}});
            value["item"]["changes"] = changes;
        };
    };
    // The list must hold 1 to 128 changes. The relative path "../outside/a.c" is resolved from the
    // workspace and lands in the folder beside it.
    check("isSettledItem (file change)", fileChange,
          {
              {"one change", unchanged, true},
              {"128 changes", changeList(128), true},
              {"129 changes", changeList(129), false},
              {"no changes", changeList(0), false},
              {"declined", set("/item/status", "declined"), false},
              {"a change outside", set("/item/changes/0/path", "../outside/a.c"), false},
          },
          judged);
}

TEST_F(CodexAppServerStopEvidenceTest, AWorkspaceFileChangeStaysInsideTheWorkspace) {
    // An absolute path and a null move target; the cases show that a relative path and a missing
    // move target are accepted too. The files need not exist, since the fixture creates no "src"
    // folder.
    const Json change = {
        {"path", ws + "/src/a.c"}, {"kind", {{"type", "update"}, {"movePath", nullptr}}}, {"diff", "@@\n"}};
    // Both the path and the move target must lie below the workspace, and the workspace itself
    // does not count. In "src/../../outside/a.c" the first ".." returns to the workspace and the
    // second leaves it, so a path that begins inside can still be refused.
    check("isWorkspaceFileChange", change,
          {
              {"an update", unchanged, true},
              {"no move", remove("/kind/movePath"), true},
              {"a move inside", set("/kind/movePath", "src/b.c"), true},
              {"a relative path", set("/path", "src/a.c"), true},
              {"a delete", set("/kind/type", "delete"), true},
              {"a move outside", set("/kind/movePath", (folder / "outside/b.c").string()), false},
              {"a move to 5", set("/kind/movePath", 5), false},
              {"a rename kind", set("/kind/type", "rename"), false},
              {"a kind as text", set("/kind", "update"), false},
              {"no kind", remove("/kind"), false},
              {"no diff", remove("/diff"), false},
              {"the workspace itself", set("/path", ws), false},
              {"a path escaping", set("/path", "src/../../outside/a.c"), false},
          },
          [&](const JSONValue& value) { return evidence::isWorkspaceFileChange(value, wsFolder); });
}

} // namespace
} // namespace corvane::codexAppServerStopEvidenceTests
