// Looking at the Codex setup of the worker's configuration: the look runs on the blocking
// executor (an io_context of its own that the test runs, so that a held one shows the interface
// thread never looks), follows the snapshot's override and home, and keeps only the latest
// answer; the system's own look resolves the override through PATH and the home's links.
#include "app/settings/CodexSetupLookup.hpp"
#include "domain/core/PlatformWording.hpp"
#include "tests/app/settings/SettingsModelFixture.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <utility>

namespace corvane::codexSetupLookupTests {
namespace {

namespace fs = std::filesystem;
using Looked = std::vector<std::pair<std::string, std::string>>;

struct CodexSetupLookupTest : testing::SettingsModelTest {
    asio::io_context blocking;
    Looked looked; // the override and home of each look, as it ran
    std::shared_ptr<CodexSetupLookup> lookup = CodexSetupLookup::create(
        io.get_executor(), blocking.get_executor(), coordinator,
        [this](const std::string& selection, const std::string& home) {
            looked.emplace_back(selection, home);
            return CodexSetupFacts{.selection = selection,
                                   .home = home,
                                   .executable = selection.empty() ? "/usr/local/bin/codex" : selection,
                                   .canonicalHome = home};
        });

    // Runs what the interface thread has, then the blocking executor, then the interface thread
    // again for the answers.
    void settle() {
        testing::drain(io);
        blocking.restart();
        blocking.run();
        testing::drain(io);
    }
};

TEST_F(CodexSetupLookupTest, LooksOffTheInterfaceThreadAndFollowsTheConfiguration) {
    testing::drain(io);
    EXPECT_TRUE(looked.empty()) << "the interface thread looked";
    EXPECT_EQ(lookup->facts().get(), std::nullopt);
    EXPECT_EQ(lookup->presentation().executable.value, "Looking\u2026");
    settle();
    EXPECT_EQ(looked, (Looked{{"", ""}}));

    worker.state.configuration.codexHome = "/home/me/.codex";
    publish();
    settle();
    EXPECT_EQ(looked.back(), (std::pair<std::string, std::string>("", "/home/me/.codex")));
    EXPECT_EQ(lookup->presentation().executable.value, "/usr/local/bin/codex");
    // Another snapshot of the same configuration looks at nothing again.
    publish();
    settle();
    EXPECT_EQ(looked.size(), 2u);

    // A new override: until its answer the block waits for it rather than show the old one.
    worker.state.configuration.executable = "/opt/codex/bin/codex";
    publish();
    EXPECT_EQ(lookup->presentation().executable.value, "Looking\u2026");
    settle();
    EXPECT_EQ(lookup->presentation().executable.value, "/opt/codex/bin/codex");

    // Asked, it looks again at the same configuration.
    lookup->lookAgain();
    settle();
    EXPECT_EQ(looked.size(), 4u);
    EXPECT_EQ(looked.back(), looked[2]);
}

TEST_F(CodexSetupLookupTest, OnlyTheLatestLooksAnswerIsKept) {
    settle();
    worker.state.configuration.executable = "/first/codex";
    publish();
    worker.state.configuration.executable = "/second/codex";
    publish();
    // Both looks run, the first answering first.
    settle();
    EXPECT_EQ(looked.size(), 3u);
    ASSERT_TRUE(lookup->facts().get());
    EXPECT_EQ(lookup->facts().get()->selection, "/second/codex");
}

TEST(CodexSetupLookupOnThisSystem, FindsTheCodexOnPathOrSaysWhyNoneAndResolvesTheHome) {
    testing::TemporaryDirectory folder;
    const fs::path bin = folder / "bin";
    fs::create_directories(bin);
    fs::create_directories(folder / "home" / ".codex");
    fs::create_symlink(folder / "home" / ".codex", folder / "linked-home");
    const testing::ScopedEnvironment path("PATH", bin.string());
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());

    const CodexSetupFacts none = CodexSetupLookup::lookOnThisSystem("", (folder / "linked-home").string());
    EXPECT_EQ(none.executable, std::nullopt);
    EXPECT_EQ(none.problem,
              platformText("No usable Codex CLI was found. Install Codex or ChatGPT in Applications, "
                           "then reopen Corvane."));
    EXPECT_EQ(none.home, (folder / "linked-home").string());
    EXPECT_EQ(none.canonicalHome, fs::canonical(folder / "home" / ".codex").string());

    std::ofstream(bin / "codex") << "#!/bin/sh\n";
    fs::permissions(bin / "codex", fs::perms::owner_all);
    EXPECT_EQ(CodexSetupLookup::lookOnThisSystem("", "").executable, (bin / "codex").string());
    const CodexSetupFacts wrong = CodexSetupLookup::lookOnThisSystem((bin / "codex-wrapper").string(), "");
    EXPECT_EQ(wrong.selection, (bin / "codex-wrapper").string());
    EXPECT_EQ(wrong.problem,
              platformText("Choose the Codex or ChatGPT app, or its bundled codex CLI file. The "
                           "app's MacOS launcher is not the Codex CLI."));
}

} // namespace
} // namespace corvane::codexSetupLookupTests
