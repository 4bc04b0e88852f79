/*
 * Checks that a quoted path reaches a program through a real shell unchanged, and that an
 * installer gives up its change when another program takes the backup's name first. For the
 * backup, each case prepares an agent's file and a change to run. The test registers a competing
 * write through beforeNextNameGiven, runs the change, and then compares the backup, the agent's
 * file and the backup's folder. That registration must come before the change and is cleared after
 * it.
 */
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/FileError.hpp"
#include "storage/installers/AgentFile.hpp"
#include "storage/installers/CursorHookInstaller.hpp"
#include "storage/installers/RetiredCodexHook.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/storage/installers/NameGivenHook.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <tuple>

namespace corvane::agentFileTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

// What a POSIX shell makes of the word: the single argument it passes on, as printf prints it.
std::string shellArgument(const std::string& word) {
    // printf repeats its format for each argument, so the bars count the words: an unquoted "a b"
    // would print "a|b|" instead of "a b|". The pointer's deleter closes the pipe on each way out.
    const std::unique_ptr<FILE, int (*)(FILE*)> shell(::popen(("printf '%s|' " + word).c_str(), "r"),
                                                      ::pclose);
    std::string output;
    char buffer[256];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell.get()))
        output.append(buffer, got);
    return output;
}

TEST(ShellQuoted, GivesOneWordThatTheShellReadsBackUnchanged) {
    // The last path gathers what a shell would otherwise act on: a space, a variable, backquotes,
    // a backslash, double quotes and a pair of single quotes.
    for (const std::string path : {"/Users/ann/bin/corvane-hook", "/Users/o'neil/bin/corvane-hook",
                                   "/tmp/a b/$HOME/`id`/\\\"x\"/''/corvane-hook"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(shellArgument(shellQuoted(path)), path + "|");
    }
}

TEST(KeepFirstBackup, ABackupThatAppearsWhileTheInstallerWritesItsOwnIsNeverReplaced) {
    struct Case {
        const char* name;
        // Puts the agent's file in place and returns it with the installer's backup and change.
        std::function<std::tuple<fs::path, fs::path, std::function<void()>>(const fs::path& folder)> prepare;
    };
    const Case cases[] = {
        {"Cursor hook installer",
         [](const fs::path& folder) {
             const AppPaths paths(folder / "support");
             const fs::path root = folder / ".cursor";
             fs::create_directories(root);
             writeFile(root / "hooks.json", R"({"version":1})");
             const CursorHookInstaller here(root, paths.root() / "cursor" / "hooks-before-install.json");
             // Copied into the change together with the installer, because prepare has returned
             // and its locals are gone by the time the change runs.
             const fs::path helper = paths.helper();
             return std::tuple{
                 root / "hooks.json", paths.root() / "cursor" / "hooks-before-install.json",
                 std::function<void()>([here, helper] { here.install(helper, here.preview(helper, true)); })};
         }},
        {"retired Codex hook removal",
         [](const fs::path& folder) {
             const AppPaths paths(folder / "support");
             const fs::path home = folder / ".codex";
             fs::create_directories(home);
             const RetiredCodexHook hook = RetiredCodexHook::standard(paths, home);
             // The file must contain this hook's own command, or there would be nothing to remove.
             // Writing the command through the JSON encoder keeps its quotes and backslashes valid
             // inside the text.
             writeFile(home / "hooks.json", R"({"hooks":{"PermissionRequest":[{"hooks":[{"command":)" +
                                                json::write(json::Json(hook.command())) + "}]}]}}");
             return std::tuple{home / "hooks.json", paths.root() / "codex-hooks-before-removal.json",
                               std::function<void()>([hook] { hook.removeIfInstalled(); })};
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const TemporaryDirectory folder;
        const auto [agentFile, backup, change] = testCase.prepare(folder.path());
        // Read before the change runs, so that the comparison below is with the untouched file.
        const std::string original = contentOf(agentFile);

        // Another program writes the backup's name first, between the check that it is free and
        // the moment the installer's copy would take it.
        beforeNextNameGiven([&backup] { writeFile(backup, "theirs"); });
        try {
            change();
            ADD_FAILURE() << "the change went ahead";
        } catch (const platform::FileError& error) {
            // This code shows that the change stopped at the taken name and not at some unrelated
            // file error.
            EXPECT_EQ(error.code(), std::errc::file_exists);
        }
        // The action refers to this round's backup path, so it must not stay registered once the
        // round is over.
        beforeNextNameGiven(nullptr);
        EXPECT_EQ(contentOf(backup), "theirs");
        EXPECT_EQ(contentOf(agentFile), original) << "nothing changes without the backup";
        EXPECT_EQ(entriesIn(backup.parent_path()), std::set<std::string>{backup.filename().string()})
            << "no temporary file remains";
    }
}

} // namespace
} // namespace corvane::agentFileTests
