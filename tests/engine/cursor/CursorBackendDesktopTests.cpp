// Desktop hook decisions: which desktop shell commands and outside-the-workspace file writes wait
// for Cursor's own card, the refusal texts of the others, and the re-check before a card is
// pressed. The desktop app's state database (the Cursor services' fixture) verifies the chat.

#include "domain/json/Json.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/storage/cursor/CursorHome.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendDesktopTests {

using Phase = CodexWorkState::Phase;
using cursorDesktopRegistration::Refused;
using cursorDesktopRegistration::Registered;

std::string refusalOf(const CursorDesktopRegistration& registration) {
    const auto* refused = std::get_if<Refused>(&registration);
    return refused ? refused->reason : "registered";
}

// A bound, resumed backend over a home with Cursor's desktop app signed in to the account, and
// the desktop chat observed running turn "gen-1" from this process as the app.
struct DesktopBench {
    DesktopBench() { harness.openSignedInDesktop(cursor); }

    CursorExecutionBackend& start() {
        CursorExecutionBackend& backend = harness.start();
        harness.readAccount();
        harness.run(backend.setPaused(false));
        return backend;
    }

    HookRequest shell(std::string command = "git status") const {
        HookRequest request = harness.desktopHook("beforeShellExecution");
        request.cursorEvent->command = std::move(command);
        request.cursorEvent->cwd = harness.workspace.string();
        return request;
    }

    HookRequest edit(const std::filesystem::path& file) const {
        HookRequest request = harness.desktopHook("preToolUse");
        request.cursorEvent->toolName = "Write";
        request.cursorEvent->toolInput =
            JSONValue(json::Json{{"file_path", file.string()}, {"content", "x"}});
        return request;
    }

    std::filesystem::path home() const { return cursor.folder().path(); }

    CursorDesktopRegistration command(const HookRequest& request) {
        return harness.run(harness.backend->desktopApprovalCommand(request));
    }
    std::optional<CursorDesktopRegistration> editing(const HookRequest& request) {
        return harness.run(harness.backend->desktopEditRequest(request, home()));
    }
    bool current(const CursorPendingDesktopCommand& command) {
        return harness.run(harness.backend->desktopApprovalCurrent(command));
    }

    CursorHome cursor;
    CursorBackendHarness harness;
};

TEST(CursorBackendDesktop, AShellRequestIsRegisteredOnlyForTheVerifiedChatTurnAndWorkspace) {
    struct Case {
        const char* name;
        std::function<void(DesktopBench&, HookRequest&)> change;
        std::string result;
    };
    const Case cases[] = {
        {"a verified request", {}, "registered"},
        {"an upper-case conversation id",
         [](DesktopBench&, HookRequest& request) {
             request.cursorEvent->conversationID = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
         },
         "registered"},
        {"paused and malformed",
         [](DesktopBench& bench, HookRequest& request) {
             bench.harness.run(bench.harness.backend->setPaused(true));
             request.cursorEvent->generationID.reset();
         },
         "Corvane is paused"},
        {"a managed run", [](DesktopBench&, HookRequest& request) { request.context.cursorRunID = "run"; },
         "Not a Cursor desktop shell request"},
        {"a background agent",
         [](DesktopBench&, HookRequest& request) { request.cursorEvent->isBackgroundAgent = true; },
         "Background-agent permission request"},
        {"no generation", [](DesktopBench&, HookRequest& request) { request.cursorEvent->generationID = ""; },
         "Hook omitted the shell request, generation or conversation"},
        {"an unknown version",
         [](DesktopBench&, HookRequest& request) { request.cursorEvent->cursorVersion = "unknown"; },
         "Hook omitted Cursor's version"},
        {"another process's start time",
         [](DesktopBench&, HookRequest& request) { request.context.agentProcessBirth = "1-2-3"; },
         "Hook caller process could not be verified"},
        {"the command-line agent as caller",
         [](DesktopBench& bench, HookRequest& request) {
             request.context.agentExecutable = bench.harness.installation.cli().string();
         },
         "Hook caller is not the installed Cursor app"},
        {"a later turn",
         [](DesktopBench&, HookRequest& request) { request.cursorEvent->generationID = "gen-2"; },
         "Hook generation is not the conversation's current turn"},
        {"a blank command",
         [](DesktopBench&, HookRequest& request) { request.cursorEvent->command = " \n "; },
         "Hook omitted the command, generation or conversation"},
        {"no cwd and one root", [](DesktopBench&, HookRequest& request) { request.cursorEvent->cwd = ""; },
         "registered"},
        {"no cwd and two roots",
         [](DesktopBench& bench, HookRequest& request) {
             request.cursorEvent->cwd = "";
             request.cursorEvent->workspaceRoots->push_back(bench.harness.workspace.string() + "2");
         },
         "Hook names no working directory and not exactly one workspace root"},
        {"a sibling folder",
         [](DesktopBench& bench, HookRequest& request) {
             std::filesystem::create_directories(bench.harness.workspace.string() + "2");
             request.cursorEvent->cwd = bench.harness.workspace.string() + "2";
         },
         "Command directory is outside the verified workspace"},
        {"a folder inside",
         [](DesktopBench& bench, HookRequest& request) {
             request.cursorEvent->cwd = (bench.harness.workspace / "src").string();
         },
         "registered"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopBench bench;
        bench.start();
        HookRequest request = bench.shell(" git status \n");
        if (testCase.change)
            testCase.change(bench, request);
        const CursorDesktopRegistration registration = bench.command(request);
        EXPECT_EQ(refusalOf(registration), testCase.result);
        if (const auto* registered = std::get_if<Registered>(&registration)) {
            EXPECT_EQ(registered->command.identity, bench.harness.desktopTarget());
            EXPECT_EQ(registered->command.command, "git status");
            EXPECT_EQ(registered->command.generationID, "gen-1");
            EXPECT_EQ(registered->command.requestKind(), CursorDesktopRequestKind::shell);
            EXPECT_TRUE(registered->command.cwd.starts_with(bench.harness.desktopTarget().workspace));
        }
    }
}

TEST(CursorBackendDesktop, TheFirstObservationOfTheConversationDecides) {
    DesktopBench bench;
    CursorBackendHarness& harness = bench.harness;
    // An observation of the conversation under another account stands before the right one.
    harness.store([&](CursorRegistryState& state) {
        CursorSessionObservation foreign = state.sessions.at(0);
        foreign.state.thread.identity->accountID = "team:9:user:other";
        foreign.state.thread.id = ConversationRef(foreign.state.thread.identity->cursorTarget());
        state.sessions.insert(state.sessions.begin(), foreign);
    });
    bench.start();
    EXPECT_EQ(refusalOf(bench.command(bench.shell())), "No verified desktop session for this conversation");
}

TEST(CursorBackendDesktop, AnEditOutsideTheWorkspaceIsRegisteredAsItsCanonicalPathOrRefused) {
    struct Case {
        const char* name;
        std::string file; // "HOME" and "WORKSPACE" at the start stand for those folders
        bool paused;
        std::string result; // "inside" for no answer
    };
    const Case cases[] = {
        {"a new file in a folder of the home", "HOME/notes/new.md", false, "registered"},
        {"a new file through a linked folder", "HOME/linked-notes/new.md", false, "registered"},
        {"a link to a missing file", "HOME/notes/dangling", false, "Edit target is a broken link"},
        {"a relative path", "relative.md", false, "Edit hook omitted an absolute file path"},
        {"a key folder", "HOME/.ssh/config", false, "Edits to agent, login or Corvane settings stay manual"},
        {"outside the home", "/tmp/corvane-outside.md", false, "Edits outside the home folder stay manual"},
        {"outside the workspace while paused", "HOME/notes/new.md", true, "Corvane is paused"},
        {"inside the workspace while paused", "WORKSPACE/src/new.cpp", true, "inside"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopBench bench;
        const std::filesystem::path home = bench.home();
        std::filesystem::create_directories(home / "notes");
        std::filesystem::create_directory_symlink(home / "notes", home / "linked-notes");
        std::filesystem::create_symlink(home / "notes/missing", home / "notes/dangling");
        bench.start();
        if (testCase.paused)
            bench.harness.run(bench.harness.backend->setPaused(true));
        std::string file = testCase.file;
        if (file.starts_with("WORKSPACE"))
            file = bench.harness.workspace.string() + file.substr(9);
        else if (file.starts_with("HOME"))
            file = home.string() + file.substr(4);
        const std::optional<CursorDesktopRegistration> registration = bench.editing(bench.edit(file));
        if (testCase.result == "inside") {
            EXPECT_FALSE(registration);
            continue;
        }
        ASSERT_TRUE(registration);
        EXPECT_EQ(refusalOf(*registration), testCase.result);
        if (const auto* registered = std::get_if<Registered>(&*registration)) {
            EXPECT_EQ(registered->command.command, (home / "notes/new.md").string());
            EXPECT_EQ(registered->command.kind, CursorDesktopRequestKind::edit);
            EXPECT_EQ(registered->command.cwd, bench.harness.desktopTarget().workspace);
        }
    }
}

TEST(CursorBackendDesktop, OnlyADesktopWriteOfAFileIsAnEditRequest) {
    DesktopBench bench;
    bench.start();
    HookRequest read = bench.edit(bench.home() / "notes.md");
    read.cursorEvent->toolName = "Read";
    EXPECT_FALSE(bench.editing(read));
    HookRequest shell = bench.shell();
    EXPECT_FALSE(bench.editing(shell));
}

TEST(CursorBackendDesktop, ARegisteredCommandStaysCurrentOnlyWhileEverythingStillHolds) {
    struct Case {
        const char* name;
        std::function<void(DesktopBench&)> change;
        bool current;
    };
    const auto storeAndRestart = [](DesktopBench& bench,
                                    const std::function<void(CursorSessionObservation&)>& change) {
        bench.harness.store([&](CursorRegistryState& state) { change(state.sessions.at(0)); });
        bench.start();
    };
    const Case cases[] = {
        {"unchanged", {}, true},
        {"the turn moved on",
         [&](DesktopBench& bench) {
             storeAndRestart(
                 bench, [](CursorSessionObservation& session) { session.state.thread.latestTurn = "gen-2"; });
         },
         false},
        {"the turn finished",
         [&](DesktopBench& bench) {
             storeAndRestart(
                 bench, [](CursorSessionObservation& session) { session.state.phase = Phase::completed; });
         },
         false},
        {"paused", [](DesktopBench& bench) { bench.harness.run(bench.harness.backend->setPaused(true)); },
         false},
        {"verification fails",
         [](DesktopBench& bench) {
             std::ofstream(bench.cursor.installation().database()) << "not a database";
         },
         false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DesktopBench bench;
        bench.start();
        const CursorDesktopRegistration registration = bench.command(bench.shell());
        ASSERT_TRUE(std::holds_alternative<Registered>(registration));
        if (testCase.change)
            testCase.change(bench);
        EXPECT_EQ(bench.current(std::get<Registered>(registration).command), testCase.current);
    }
}

TEST(CursorBackendDesktop, AnEditStopsBeingCurrentWhenItsPathIsTurnedIntoALinkToAProtectedPlace) {
    DesktopBench bench;
    const std::filesystem::path home = bench.home();
    std::filesystem::create_directories(home / "notes/drafts");
    std::filesystem::create_directories(home / ".ssh");
    bench.start();
    const std::optional<CursorDesktopRegistration> registration =
        bench.editing(bench.edit(home / "notes/drafts/authorized_keys"));
    ASSERT_TRUE(registration && std::holds_alternative<Registered>(*registration));
    const CursorPendingDesktopCommand command = std::get<Registered>(*registration).command;
    EXPECT_TRUE(bench.current(command));

    std::filesystem::remove(home / "notes/drafts");
    std::filesystem::create_directory_symlink(home / ".ssh", home / "notes/drafts");
    EXPECT_FALSE(bench.current(command));
}

} // namespace corvane::testing::cursorBackendDesktopTests
