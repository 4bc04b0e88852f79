/*
 * Compares the assignment prompts for a Codex desktop chat, a Cursor target and a native session
 * with whole golden texts, then picks single facts out of them. schemaOf() cuts out and parses the
 * report schema, and reporterLine() cuts out the command the agent is told to run, which the last
 * test puts through a real shell with the built program. The golden texts depend on the run ID,
 * support folder and reporter path fixed below, so a change to one of those changes the expected
 * files too.
 */
#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/AgentProvider.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/work/AssignmentPrompt.hpp"
#include "domain/work/WorkCheck.hpp"
#include "domain/work/WorkCheckpoint.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing::assignmentPromptTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using samples::uuid;

// Given in lower case so that both spellings show: the schema and the marker carry it in upper
// case, the run folders in lower case.
const Uuid runID = *Uuid::parse("6f9619ff-8b86-4011-b42d-00c04fc964ff");
const std::string supportFolder = "/home/ada/.local/share/Corvane";
// Declared after supportFolder, which it takes: objects at namespace scope in one file are
// initialised in order of declaration.
const AssignmentPrompt prompts("/opt/Corvane/bin/corvane", supportFolder);

std::string golden(const std::string& name) {
    // Binary, so that line breaks are compared byte for byte. A file that cannot be opened gives
    // an empty text, and the comparison with the prompt then fails.
    std::ifstream file(corvane::testing::fixturesFolder() / "work" / name, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// Leaves product and identity unset; the native case sets the first and the Cursor case the
// second.
WorkTarget desktopChat(std::string thread) {
    return WorkTarget{.thread = ConversationRef::fromKey(thread),
                      .name = std::nullopt,
                      .executable = "/usr/bin/codex",
                      .codexHome = "/home/ada/.codex",
                      .owner = 501,
                      .workspace = "/home/ada/project"};
}

// A first dispatch of a task with one command check.
WorkItem firstTask(std::string thread) {
    return samples::item(1, std::move(thread), WorkState::queued);
}

// The report schema the prompt carries, parsed.
Json schemaOf(const std::string& prompt) {
    // Both marks begin with a line break, so they match only at the start of a line. The slice
    // runs from just after the opening mark up to the line break of the closing one.
    const std::string opening = "\nReport schema:\n";
    const auto start = prompt.find(opening);
    const auto end = prompt.find("\nFill evidence with");
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    // ASSERT_NE cannot stand in a function that returns a value, so the expectations above report
    // the failure and this return keeps npos out of the arithmetic below.
    if (start == std::string::npos || end == std::string::npos)
        return Json();
    return json::parse(prompt.substr(start + opening.size(), end - start - opening.size()));
}

TEST(AssignmentPrompt, aFirstDispatchToACodexDesktopChatCarriesNoMarkerAndNoPendingReportFile) {
    // No account context is passed, which is why the schema must lack accountContextID.
    const std::string prompt = prompts.text(firstTask("chat-a"), desktopChat("chat-a"), runID, std::nullopt);
    EXPECT_EQ(prompt, golden("assignment-codex-desktop.txt"));
    EXPECT_TRUE(prompt.starts_with("Corvane approved task: "));
    const Json schema = schemaOf(prompt);
    EXPECT_FALSE(schema.contains("accountContextID"));
    EXPECT_EQ(schema["assignmentID"], schema["runID"]);
    EXPECT_EQ(schema["runID"], "6F9619FF-8B86-4011-B42D-00C04FC964FF");
}

TEST(AssignmentPrompt, aCursorTargetGetsTheMarkerAndItsPendingReportPath) {
    WorkItem task = firstTask("cursor-target");
    // One check of each kind, because the schema treats them differently: only the command check
    // carries an exitCode, set to -1.
    task.checks = {WorkCheck{uuid(90), "make test", WorkCheck::Kind::command},
                   WorkCheck{uuid(91), "Screenshot of the dialog", WorkCheck::Kind::gui},
                   WorkCheck{uuid(92), "Release notes", WorkCheck::Kind::artifact}};
    // An earlier run to the same target, so this is not the task's first dispatch.
    task.runs = {work::sentRun(20, "cursor-target")};
    WorkTarget target = desktopChat("cursor-target");
    // The function passed last hands a path back as given, so it looks nothing up on disk for
    // these made-up folders.
    target.identity =
        AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, "acct-1", "chat-7", 501,
                                  target.workspace, "/home/ada/.cursor", "/usr/bin/cursor-agent",
                                  [](std::string_view path) { return std::string(path); });
    const std::string prompt = prompts.text(task, target, runID, uuid(70));
    EXPECT_EQ(prompt, golden("assignment-cursor.txt"));
    EXPECT_NE(prompt.find("/cursor/runs/6f9619ff-8b86-4011-b42d-00c04fc964ff/pending-report.json"),
              std::string::npos);
    const Json checks = schemaOf(prompt)["checks"];
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0]["exitCode"], -1);
    EXPECT_FALSE(checks[1].contains("exitCode"));
    EXPECT_FALSE(checks[2].contains("exitCode"));
    EXPECT_EQ(schemaOf(prompt)["accountContextID"], uuid(70).text());
}

TEST(AssignmentPrompt, aNativeSessionGetsTheMarkerAndItsProductsPendingReportPathAndTheSavedCheckpoint) {
    const std::string session =
        "agent:claudeCode:cli:" + uuid(7).lowercaseText() + ":" + uuid(8).lowercaseText();
    // The task and the target below get the same key, so the task is assigned to the very session
    // the target names.
    WorkItem task = firstTask(session);
    task.requiresGUI = true;
    // `blockers` is empty while the other fields are filled, so the golden text also fixes how an
    // empty field reads.
    task.checkpoint = WorkCheckpoint{.completed = "Parser",
                                     .remaining = "Writer",
                                     .blockers = "",
                                     .nextAction = "Write the writer",
                                     .workspaceRevision = "abc123",
                                     .changedArtifacts = {"src/parse.cpp"}};
    WorkTarget target = desktopChat(session);
    // The product's name is also the folder under "native" in the pending report path checked
    // below.
    target.product = AgentProduct::claudeCode;
    const std::string prompt = prompts.text(task, target, runID, std::nullopt);
    EXPECT_EQ(prompt, golden("assignment-native-claude-code.txt"));
    EXPECT_TRUE(prompt.starts_with("[CORVANE-DISPATCH:6F9619FF-8B86-4011-B42D-00C04FC964FF]\n"));
    EXPECT_NE(prompt.find(supportFolder +
                          "/native/claudeCode/runs/6f9619ff-8b86-4011-b42d-00c04fc964ff/pending-report.json"),
              std::string::npos);
}

TEST(AssignmentPrompt, aTaskWithoutChecksListsNoneAndItsSchemaHasNone) {
    WorkItem task = firstTask("chat-a");
    task.checks.clear();
    const std::string prompt = prompts.text(task, desktopChat("chat-a"), runID, std::nullopt);
    // The line breaks are exact: an empty list leaves two blank lines between the heading and the
    // next paragraph.
    EXPECT_NE(prompt.find("\nRequired checks:\n\n\nReport meaningful checkpoints"), std::string::npos);
    EXPECT_TRUE(schemaOf(prompt)["checks"].empty());
}

TEST(AssignmentPrompt, theReporterIsQuotedForTheShellOnlyWhenItMustBe) {
    EXPECT_EQ(AssignmentPrompt::shellWord("/usr/local/bin/corvane-1.2_x+y"),
              "/usr/local/bin/corvane-1.2_x+y");
    EXPECT_EQ(AssignmentPrompt::shellWord("/Applications/Corvane app/corvane"),
              "'/Applications/Corvane app/corvane'");
    // A single quote cannot stand inside single quotes, so it becomes '\'' : close, an escaped
    // quote, open again. $HOME stays inside the quotes and is not expanded.
    EXPECT_EQ(AssignmentPrompt::shellWord("/tmp/it's/$HOME"), "'/tmp/it'\\''s/$HOME'");
    // Without the quotes an empty word would vanish from the command line.
    EXPECT_EQ(AssignmentPrompt::shellWord(""), "''");
}

// The line the prompt tells the agent to run, with the placeholder replaced by `report`.
std::string reporterLine(const std::string& prompt, const std::string& report) {
    const std::string placeholder = "/path/to/report.json";
    const auto at = prompt.find(" --worker-work-report < " + placeholder);
    if (at == std::string::npos)
        return "";
    // Goes back to the line break before the match and steps over it. If there were none, npos + 1
    // wraps to 0 and the line would start with the text.
    const auto start = prompt.rfind('\n', at) + 1;
    // `report` goes in unquoted, so its path must hold nothing the shell would split or expand;
    // the space under test is in the program's folder alone.
    std::string line = prompt.substr(start, at - start) + " --worker-work-report < " + report;
    return line;
}

TEST(AssignmentPrompt, theReporterLineRunsAsWrittenFromAFolderWithASpaceInItsName) {
    const TemporaryDirectory folder;
    const fs::path copy = folder / "Corvane app" / "corvane";
    fs::create_directories(copy.parent_path());
    fs::copy_file(builtProgram("corvane"), copy);
    const WorkItem task = firstTask("chat-a");
    const std::string prompt =
        AssignmentPrompt(copy.string(), folder.path()).text(task, desktopChat("chat-a"), runID, std::nullopt);
    const fs::path report = folder / "report.json";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before the shell reads it.
    std::ofstream(report) << json::write(schemaOf(prompt));
    const std::string line = reporterLine(prompt, report.string());
    ASSERT_FALSE(line.empty());
    fs::create_directories(folder / "home");
    const ProgramRun ran = runProgram(
        "/bin/sh",
        ProgramOptions{.arguments = {"-c", line},
                       .environment = {{"HOME", (folder / "home").string()}, {"PATH", "/usr/bin:/bin"}}},
        folder.path());
    // This status and text come from the program itself, so the shell found it and read the quoted
    // path as one word. A command that is not found would end with 127.
    EXPECT_EQ(ran.status, 1) << ran.standardError;
    EXPECT_EQ(ran.standardError, "Open Corvane to use automation commands\n");
}

} // namespace
} // namespace corvane::testing::assignmentPromptTests
