/*
 * Pins down how a Cursor hook event becomes a hook request and how the Cursor process above the
 * hook is found. The request tests decode an event from JSON, reduce it with forwarded() and
 * compare the request built from it with a payload written out in full. The ancestor tests run the
 * same search over a made-up process table, where parents, paths and unreadable processes can be
 * chosen freely. The last test turns to the system's own table, using this process and a forked
 * child, because recognising a recorded process again depends on real start times.
 */
#include "domain/json/Codec.hpp"
#include "hook/CursorAncestor.hpp"
#include "hook/CursorHook.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::hook::cursorHookTests {
namespace {

CursorHookEvent event(const std::string& json) {
    return json::decodeText<CursorHookEvent>(json);
}

TEST(CursorHookRequest, CarriesTheEventInThePayloadEveryHookRequestHas) {
    // The two events that ask for permission, beforeShellExecution and beforeMCPExecution, get 118
    // seconds, and the others listed here get 8. The cases also settle which source wins: a shell
    // command is named Shell even when the event brings another tool name, an object given as tool
    // input beats the command, and an empty list of roots leaves the payload without a cwd.
    const struct {
        const char* name;
        std::string event;
        std::string payload; // the payload's JSON, Claude Code's keys
        double deadline;
    } cases[] = {
        {"shell command: tool Shell, command as input, first workspace root as cwd",
         R"({"hook_event_name":"beforeShellExecution","conversation_id":"c1","command":"ls","workspace_roots":["/a","/b"],"tool_name":"ignored"})",
         R"({"hook_event_name":"beforeShellExecution","session_id":"c1","cwd":"/a","tool_name":"Shell","tool_input":{"command":"ls"}})",
         118},
        {"the event's own cwd wins over the roots",
         R"({"hook_event_name":"beforeShellExecution","command":"ls","cwd":"/c","workspace_roots":["/a"]})",
         R"({"hook_event_name":"beforeShellExecution","session_id":"","cwd":"/c","tool_name":"Shell","tool_input":{"command":"ls"}})",
         118},
        {"MCP call keeps its tool and object input",
         R"({"hook_event_name":"beforeMCPExecution","tool_name":"search","tool_input":{"q":1},"command":"x","tool_use_id":"t1","workspace_roots":[]})",
         R"({"hook_event_name":"beforeMCPExecution","session_id":"","tool_name":"search","tool_input":{"q":1},"tool_use_id":"t1"})",
         118},
        {"tool input given as JSON text",
         R"({"hook_event_name":"postToolUse","tool_name":"Read","tool_input":"{\"path\":\"/a\"}"})",
         R"({"hook_event_name":"postToolUse","session_id":"","tool_name":"Read","tool_input":{"path":"/a"}})",
         8},
        {"tool input that is not an object falls back to the command",
         R"({"hook_event_name":"afterShellExecution","tool_input":[1],"command":"make"})",
         R"({"hook_event_name":"afterShellExecution","session_id":"","tool_input":{"command":"make"}})", 8},
        {"edit keeps only the file path",
         R"({"hook_event_name":"preToolUse","tool_name":"Write","tool_input":{"file_path":"/a/f","content":"secret"}})",
         R"({"hook_event_name":"preToolUse","session_id":"","tool_name":"Write","tool_input":{"file_path":"/a/f"}})",
         8},
        {"stop", R"({"hook_event_name":"stop","conversation_id":"c2"})",
         R"({"hook_event_name":"stop","session_id":"c2"})", 8},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The event is reduced before the request is built, so the request's own copy of the event
        // is expected to equal the reduced one, not the event as decoded. In the edit case the
        // file's content must already be gone from the payload.
        const CursorHookEvent forwarded = event(testCase.event).forwarded();
        HookContext context;
        // A value that a default context lacks, so that the comparison below fails if the context
        // is not carried over.
        context.termProgram = "vscode";
        const HookRequest request = cursorHookRequest(forwarded, context);
        EXPECT_EQ(request.version, 2);
        EXPECT_EQ(request.agent, Agent::cursor);
        // Both sides are compared as decoded payloads, so the layout of the expected JSON text
        // does not matter.
        EXPECT_EQ(request.payload, json::decodeText<HookPayload>(testCase.payload));
        EXPECT_EQ(request.deadline, testCase.deadline);
        EXPECT_EQ(request.context, context);
        EXPECT_EQ(request.cursorEvent, forwarded);
    }
}

TEST(CursorHookRequest, TheDesktopAppTakesTheTerminalFieldsOutOfTheContext) {
    HookContext context = HookContext::fromEnvironment(
        {{"TERM_PROGRAM", "iTerm.app"}, {"ITERM_SESSION_ID", "w0:S1"}, {"CLAUDE_CODE_ENTRYPOINT", "cli"}},
        "pts/4");
    // Process id, start time in seconds, and its microseconds. Joined with hyphens they give the
    // birth text expected below, 812-1767225600-345.
    const CursorProcessIdentity identity{812, 1767225600, 345};

    const HookContext desktop =
        withCursorAncestor(context, {identity, CursorProgram::desktopApp, "/usr/share/cursor/cursor"});
    EXPECT_EQ(desktop.entrypoint, "cursor-desktop");
    EXPECT_EQ(desktop.agentProcessID, 812);
    EXPECT_EQ(desktop.agentProcessBirth, "812-1767225600-345");
    EXPECT_EQ(desktop.agentExecutable, "/usr/share/cursor/cursor");
    // Only the session id and the tty are taken out; the terminal program's name stays as the
    // environment gave it.
    EXPECT_EQ(desktop.termProgram, "iTerm.app");
    EXPECT_FALSE(desktop.iTermSessionID);
    EXPECT_FALSE(desktop.tty);

    // Starts from the same context as the desktop case, so finding S1 and pts/4 here also shows
    // that the first call left its argument unchanged. S1 is what remains of w0:S1 once the part
    // up to the colon is dropped.
    const HookContext agent =
        withCursorAncestor(context, {identity, CursorProgram::commandLineAgent, "/h/.local/bin/agent"});
    EXPECT_EQ(agent.entrypoint, "cursor-cli");
    EXPECT_EQ(agent.iTermSessionID, "S1");
    EXPECT_EQ(agent.tty, "pts/4");
}

TEST(CursorProgram, IsKnownByWhereItsExecutableLives) {
    using enum CursorProgram;
    // The near misses matter as much as the matches: a longer name such as cursorx or agent2 does
    // not count, nor does a path that ends at Cursor.app or cursor-agent with nothing below it. A
    // cursor-agent folder inside the app bundle still belongs to the desktop app, so the bundle
    // takes precedence.
    const struct {
        std::string_view path;
        std::optional<CursorProgram> program;
    } cases[] = {
        {"/Applications/Cursor.app/Contents/MacOS/Cursor", desktopApp},
        {"/Applications/Cursor.app/Contents/Frameworks/Cursor Helper (Plugin).app/Contents/MacOS/Cursor "
         "Helper (Plugin)",
         desktopApp},
        {"/usr/share/cursor/cursor", desktopApp},
        {"/opt/Cursor/cursor", desktopApp},
        {"/opt/cursor/resources/app/bin/cursor", desktopApp},
        {"/tmp/.mount_CursorAb12Cd/usr/share/cursor/cursor", desktopApp},
        {"/home/ann/.local/share/cursor-agent/versions/2025.1/node", commandLineAgent},
        {"/home/ann/.local/bin/agent", commandLineAgent},
        {"/Applications/Cursor.app/Contents/Resources/cursor-agent/node", desktopApp},
        {"/usr/bin/node", std::nullopt},
        {"/home/ann/.local/bin/agent2", std::nullopt},
        {"/usr/share/cursorx/cursor", std::nullopt},
        {"/Applications/Cursor.app", std::nullopt},
        {"/home/ann/cursor-agent", std::nullopt},
    };
    for (const auto& [path, program] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cursorProgram(path), program);
    }
}

// A process table from a list: each process's parent and executable; identities for all but
// the processes listed as unreadable.
class FakeProcessTable final : public ProcessTable {
public:
    struct Process {
        pid_t parent;
        std::optional<std::string> executable;
        // Defaults to true so that an entry given only a parent and an executable, as chain()
        // makes them, has a readable identity.
        bool identityReadable = true;
    };

    explicit FakeProcessTable(std::map<pid_t, Process> processes)
        : processes_(std::move(processes)) {}

    std::optional<pid_t> parentOf(pid_t process) const override {
        // Counted before the lookup, so a process missing from the table counts as examined too.
        ++examined;
        const auto found = processes_.find(process);
        if (found == processes_.end())
            return std::nullopt;
        return found->second.parent;
    }
    std::optional<std::string> executableOf(pid_t process) const override {
        // Throws for a process that is not in the table, as does identityOf. A search that went on
        // with a process whose parent could not be read would therefore fail its test instead of
        // passing unnoticed.
        return processes_.at(process).executable;
    }
    std::optional<CursorProcessIdentity> identityOf(pid_t process) const override {
        if (!processes_.at(process).identityReadable)
            return std::nullopt;
        // Made from the process id so that expected values can be worked out by hand: process 109
        // has the identity 109, 1109, 7.
        return CursorProcessIdentity{process, 1000 + process, 7};
    }

    // Mutable because the table's interface is const; it lets a test see how far a search went,
    // not only what it found.
    mutable int examined = 0;

private:
    std::map<pid_t, Process> processes_;
};

// A chain start, start+1, ... of the given length above process 1, every process running the
// given executable.
std::map<pid_t, FakeProcessTable::Process> chain(pid_t start, int length, const std::string& executable) {
    std::map<pid_t, FakeProcessTable::Process> processes;
    for (int i = 0; i < length; ++i) {
        const pid_t process = start + i;
        // Ids grow towards the root: chain(100, 3, ...) gives 100 the parent 101, 101 the parent
        // 102, and 102 the parent 1.
        processes[process] = {i + 1 < length ? process + 1 : 1, executable};
    }
    return processes;
}

TEST(FindCursorAncestor, WalksUpAtMostTenProcesses) {
    const std::string shell = "/bin/bash";
    const std::string desktop = "/usr/share/cursor/cursor";
    {
        SCOPED_TRACE("the tenth process is Cursor");
        auto processes = chain(100, 12, shell);
        // The starting process counts as the first, so the tenth in the chain from 100 is 109.
        processes[109].executable = desktop;
        const FakeProcessTable table(processes);
        EXPECT_EQ(findCursorAncestor(table, 100),
                  (CursorAncestor{{109, 1109, 7}, CursorProgram::desktopApp, desktop}));
    }
    {
        SCOPED_TRACE("the eleventh process is Cursor");
        auto processes = chain(100, 12, shell);
        processes[110].executable = desktop;
        const FakeProcessTable table(processes);
        EXPECT_EQ(findCursorAncestor(table, 100), std::nullopt);
        // Cursor sits at 110, one step past the limit. Exactly ten lookups show that the search
        // stopped there, and not that it looked at 110 and failed to recognise it.
        EXPECT_EQ(table.examined, 10);
    }
    {
        SCOPED_TRACE("the chain reaches process 1 first");
        const FakeProcessTable table(chain(100, 3, shell));
        EXPECT_EQ(findCursorAncestor(table, 100), std::nullopt);
        // Processes 100, 101 and 102 are examined; process 1 ends the search without being looked
        // up.
        EXPECT_EQ(table.examined, 3);
    }
    {
        SCOPED_TRACE("a record that cannot be read ends the walk");
        auto processes = chain(100, 5, shell);
        processes[103].executable = desktop;
        // Process 103 is Cursor but can be reached only through 102, so removing 102 must hide it.
        processes.erase(102);
        processes[101].parent = 102;
        const FakeProcessTable table(processes);
        EXPECT_EQ(findCursorAncestor(table, 100), std::nullopt);
    }
}

TEST(FindCursorAncestor, PassesOverProcessesWithoutPathOrIdentity) {
    const std::string agent = "/home/ann/.local/share/cursor-agent/versions/1/node";
    auto processes = chain(200, 5, "/bin/zsh");
    // Going up from 200: no path, then a Cursor path without an identity, then a plain shell, then
    // the agent at 203. The desktop app at 201 is nearer but cannot be identified, so the search
    // must go on and return 203.
    processes[200].executable = std::nullopt;
    processes[201].executable = "/usr/share/cursor/cursor";
    processes[201].identityReadable = false;
    processes[203].executable = agent;
    const FakeProcessTable table(processes);
    EXPECT_EQ(findCursorAncestor(table, 200),
              (CursorAncestor{{203, 1203, 7}, CursorProgram::commandLineAgent, agent}));
}

TEST(SystemProcessTable, TellsThisProcessFromOneThatHasEnded) {
    const SystemProcessTable table;
    // A recorded process still runs exactly when the identity read afresh for its pid is equal.
    const auto running = [&](const CursorProcessIdentity& identity) {
        // An empty optional never equals an identity, so a process that can no longer be read
        // counts as not running.
        return table.identityOf(identity.pid) == identity;
    };
    const auto self = table.identityOf(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_TRUE(running(*self));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only waits to be killed. It must not return into the test, where it would run the
    // remaining checks a second time.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto childIdentity = table.identityOf(child);
    ASSERT_TRUE(childIdentity);
    EXPECT_TRUE(running(*childIdentity));
    EXPECT_NE(childIdentity->key(), self->key());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Holds only after the waitpid above: a killed child that has not been reaped remains as a
    // zombie and keeps its process id.
    EXPECT_FALSE(running(*childIdentity));
    EXPECT_FALSE(table.identityOf(child));

    // The same id with another start time is another process.
    CursorProcessIdentity reused = *self;
    // The remainder keeps the value below one million while still changing it: 999999 becomes 0.
    reused.startedMicroseconds = (reused.startedMicroseconds + 1) % 1000000;
    EXPECT_FALSE(running(reused));
    EXPECT_FALSE(table.identityOf(0));
    EXPECT_FALSE(table.identityOf(-1));
}

} // namespace
} // namespace corvane::hook::cursorHookTests
