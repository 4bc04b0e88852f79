// Executable fingerprints of files and of codex trees laid out in a temporary folder.
#include "domain/crypto/Sha256.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "platform/files/FileError.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>

namespace corvane::executableFingerprintTests {
namespace {

namespace fs = std::filesystem;

void writeProgram(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, fs::perms::owner_all);
}

// A Codex app in the folder whose codex-cli folder holds the tool and its companion.
struct PackagedCodex {
    explicit PackagedCodex(const fs::path& folder)
        : cli(folder / "Codex.app/Contents/Resources/codex-cli")
        , tool(cli / "bin/codex")
        , companion(cli / "CodexCLI.app/Contents/MacOS/codex") {
        writeProgram(tool, "tool build 1");
        writeProgram(companion, "companion build 1");
    }
    fs::path cli;
    fs::path tool;
    fs::path companion;
};

CodexConnectionIssue::Kind issueOf(const std::string& selection) {
    try {
        ExecutableFingerprint::codex(selection, CodexConnectionSetup{});
    } catch (const CodexConnectionIssue& issue) {
        return issue.kind();
    }
    ADD_FAILURE() << "no issue for " << selection;
    return CodexConnectionIssue::Kind::wrongExecutable;
}

TEST(ExecutableFingerprint, AFileIsNamedByTheDigestOfItsContents) {
    const testing::TemporaryDirectory folder;
    const std::string content = std::string("\x7f"
                                            "ELF",
                                            4) +
                                std::string(3'000'000, '\0') + "end";
    writeProgram(folder / "codex", content);
    const std::string fingerprint = ExecutableFingerprint::file(folder / "codex");
    EXPECT_THAT(fingerprint, ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(fingerprint, sha256Hex(content));
    EXPECT_EQ(ExecutableFingerprint::file(folder / "codex"), fingerprint);
    writeProgram(folder / "codex", content.substr(0, content.size() - 1) + "E");
    EXPECT_NE(ExecutableFingerprint::file(folder / "codex"), fingerprint);
    // A stand-alone tool is fingerprinted as the file it is.
    EXPECT_EQ(ExecutableFingerprint::codex((folder / "codex").string(), CodexConnectionSetup{}),
              ExecutableFingerprint::file(folder / "codex"));
    EXPECT_THROW(ExecutableFingerprint::file(folder / "missing"), platform::FileError);
}

TEST(ExecutableFingerprint, APackagedToolIsFingerprintedWithItsCompanion) {
    const testing::TemporaryDirectory folder;
    const PackagedCodex codex(folder.path());
    const std::string packaged = ExecutableFingerprint::codex(codex.tool.string(), CodexConnectionSetup{});
    EXPECT_EQ(packaged, sha256Hex(std::string("Corvane packaged Codex v1\0", 26) + sha256Hex("tool build 1") +
                                  std::string(1, '\0') + sha256Hex("companion build 1")));
    EXPECT_NE(packaged, ExecutableFingerprint::file(codex.tool));

    // The app itself, and a link named "codex" that leads to the tool, name the same packaged tool.
    EXPECT_EQ(ExecutableFingerprint::codex((folder / "Codex.app").string(), CodexConnectionSetup{}),
              packaged);
    fs::create_directories(folder / "bin");
    fs::create_symlink(codex.tool, folder / "bin/codex");
    EXPECT_EQ(ExecutableFingerprint::codex((folder / "bin/codex").string(), CodexConnectionSetup{}),
              packaged);

    writeProgram(codex.companion, "companion build 2");
    EXPECT_NE(ExecutableFingerprint::codex(codex.tool.string(), CodexConnectionSetup{}), packaged);
}

TEST(ExecutableFingerprint, APackagedToolWithoutAUsableCompanionIsMissing) {
    const testing::TemporaryDirectory folder;
    const std::string outside = (folder / "outside/codex").string();
    writeProgram(outside, "elsewhere");

    const struct {
        const char* name;
        std::function<void(const PackagedCodex&)> spoil;
    } cases[] = {
        {"missing", [](const PackagedCodex& codex) { fs::remove(codex.companion); }},
        {"linked outside codex-cli",
         [&](const PackagedCodex& codex) {
             fs::remove(codex.companion);
             fs::create_symlink(outside, codex.companion);
         }},
        {"not executable",
         [](const PackagedCodex& codex) { fs::permissions(codex.companion, fs::perms::owner_read); }},
        {"a folder",
         [](const PackagedCodex& codex) {
             fs::remove(codex.companion);
             fs::create_directories(codex.companion);
         }},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const testing::TemporaryDirectory app;
        const PackagedCodex codex(app.path());
        example.spoil(codex);
        EXPECT_EQ(issueOf(codex.tool.string()), CodexConnectionIssue::Kind::executableMissing);
    }
}

} // namespace
} // namespace corvane::executableFingerprintTests
