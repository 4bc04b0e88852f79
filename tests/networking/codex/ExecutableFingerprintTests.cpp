// Executable fingerprints of files and of codex trees laid out in a temporary folder.
#include "domain/crypto/Sha256.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/files/FileError.hpp"
#include "tests/support/NpmCodexLayout.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::executableFingerprintTests {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed before its permissions are set and
// before a test hashes it. An existing file is truncated and written in place, not replaced, a
// difference the cache test relies on.
void writeProgram(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, fs::perms::owner_all);
}

// A Codex app in the folder whose codex-cli folder holds the tool and its companion.
struct PackagedCodex {
    // Members are initialised in the order of their declaration, and tool and companion are built
    // from cli, so cli has to stay declared first.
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

// Runs the fingerprinting only for the issue it throws. When nothing is thrown the test is marked
// failed, and the wrongExecutable returned then also differs from the executableMissing the
// callers expect.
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
    // The literal is split after \x7f because a hex escape takes in every hex digit that follows,
    // the E included. In all the content is 4 + 3,000,000 + 3 = 3,000,007 bytes.
    const std::string content = std::string("\x7f"
                                            "ELF",
                                            4) +
                                std::string(3'000'000, '\0') + "end";
    writeProgram(folder / "codex", content);
    const std::string fingerprint = ExecutableFingerprint::file(folder / "codex");
    EXPECT_THAT(fingerprint, ::testing::MatchesRegex("[0-9a-f]{64}"));
    EXPECT_EQ(fingerprint, sha256Hex(content));
    EXPECT_EQ(ExecutableFingerprint::file(folder / "codex"), fingerprint);
    // Only the last byte changes, "end" to "enE", at the same length, so a digest that stopped
    // early or went by size would not notice.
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
    // The length 26 counts 25 visible characters and the zero byte, which a plain C string would
    // lose. The hashed text is 26 + 64 + 1 + 64 = 155 bytes: tag, tool digest, zero byte,
    // companion digest.
    EXPECT_EQ(packaged, sha256Hex(std::string("Corvane packaged Codex v1\0", 26) + sha256Hex("tool build 1") +
                                  std::string(1, '\0') + sha256Hex("companion build 1")));
    EXPECT_NE(packaged, ExecutableFingerprint::file(codex.tool));

    // The app itself, and a link named "codex" that leads to the tool, name the same packaged tool.
    EXPECT_EQ(ExecutableFingerprint::codex((folder / "Codex.app").string(), CodexConnectionSetup{}),
              packaged);
    fs::create_directories(folder / "bin");
    // The folder of this link holds no companion, so the fingerprints match only when the link is
    // followed before the companion is looked up.
    fs::create_symlink(codex.tool, folder / "bin/codex");
    EXPECT_EQ(ExecutableFingerprint::codex((folder / "bin/codex").string(), CodexConnectionSetup{}),
              packaged);

    writeProgram(codex.companion, "companion build 2");
    EXPECT_NE(ExecutableFingerprint::codex(codex.tool.string(), CodexConnectionSetup{}), packaged);
}

TEST(ExecutableFingerprint, APackagedToolWithoutAUsableCompanionIsMissing) {
    const testing::TemporaryDirectory folder;
    const std::string outside = (folder / "outside/codex").string();
    // An ordinary executable file, so the linked case fails for where the companion leads and not
    // for what it is.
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
             // A folder usually carries execute permission, so a check of that bit alone would
             // accept it.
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

// npm's package in its two layouts, over native programs written by the test.
struct NpmCodex {
    // The order matters: the project layout is given the program's path, and the global prefix is
    // given the project's node_modules.
    explicit NpmCodex(const fs::path& folder) {
        writeProgram(folder / "program", "native build 1");
        project = testing::NpmCodexLayout::project(folder / "project", "0.169.0", folder / "program");
        global = testing::NpmCodexLayout::globalPrefix(folder / "prefix", folder / "project/node_modules");
    }
    // Builds the expected fingerprint by hand, with zero bytes between script digest, version and
    // native digest so that they cannot run together. For "0.169.0" the hashed text is 21 + 64 + 1
    // + 7 + 1 + 64 = 158 bytes. The script is read from disk at each call; version and native
    // content come from the caller.
    std::string expected(const std::string& version, const std::string& native) const {
        return sha256Hex(std::string("Corvane npm Codex v1\0", 21) +
                         ExecutableFingerprint::file(project.script) + std::string(1, '\0') + version +
                         std::string(1, '\0') + sha256Hex(native));
    }
    testing::NpmCodexLayout project;
    testing::NpmCodexLayout global;
};

// Works without a cache, so the cache test can compare against it without adding to its list of
// reads.
std::string fingerprintOf(const fs::path& selection) {
    return ExecutableFingerprint::codex(selection.string(), CodexConnectionSetup{});
}

TEST(ExecutableFingerprint, NpmsScriptIsFingerprintedWithItsVersionAndTheNativeProgramItStarts) {
    const testing::TemporaryDirectory folder;
    const NpmCodex npm(folder.path());
    // The link npm made names the package; in a global install the platform package is nested in it.
    const std::string fingerprint = fingerprintOf(npm.project.link);
    EXPECT_EQ(fingerprint, npm.expected("0.169.0", "native build 1"));
    EXPECT_EQ(fingerprintOf(npm.global.link), fingerprint);

    // An update that leaves the script as it was still changes the fingerprint.
    writeProgram(npm.project.native, "native build 2");
    EXPECT_EQ(fingerprintOf(npm.project.link), npm.expected("0.169.0", "native build 2"));
    // Two steps up from bin/codex.js is the package's folder. Only the version changes here; the
    // native program stays at build 2.
    std::ofstream(npm.project.script.parent_path().parent_path() / "package.json", std::ios::trunc)
        << R"({"name":"@openai/codex","version":"0.170.0","bin":{"codex":"bin/codex.js"}})";
    EXPECT_EQ(fingerprintOf(npm.project.link), npm.expected("0.170.0", "native build 2"));

    // Without the native program the script cannot start anything.
    fs::remove(npm.project.native);
    EXPECT_EQ(issueOf(npm.project.link.string()), CodexConnectionIssue::Kind::executableMissing);
    // A script of another package is fingerprinted as the file it is.
    std::ofstream(npm.project.script.parent_path().parent_path() / "package.json", std::ios::trunc)
        << R"({"name":"other","version":"1.0.0","bin":{"codex":"bin/codex.js"}})";
    // The native program is still gone at this point, so the match also shows that none is needed
    // when the package has another name.
    EXPECT_EQ(fingerprintOf(npm.project.link), ExecutableFingerprint::file(npm.project.script));
}

TEST(ExecutableFingerprintCache, AFileIsReadAgainOnlyWhenItsIdentityChanged) {
    const testing::TemporaryDirectory folder;
    const NpmCodex npm(folder.path());
    std::vector<fs::path> read;
    ExecutableFingerprintCache cache([&](const fs::path& path) {
        read.push_back(path);
        return ExecutableFingerprint::file(path);
    });

    const std::string first = cache.codex(npm.project.link.string(), CodexConnectionSetup{});
    EXPECT_EQ(first, fingerprintOf(npm.project.link));
    // The script is read first, then the native program, both by their resolved paths;
    // package.json does not go through the callback.
    EXPECT_EQ(read, (std::vector{fs::canonical(npm.project.script), fs::canonical(npm.project.native)}));
    EXPECT_EQ(cache.codex(npm.project.link.string(), CodexConnectionSetup{}), first);
    EXPECT_EQ(read.size(), 2u);
    // The global install's own copy of the script is read; the native program it shares is not.
    EXPECT_EQ(cache.codex(npm.global.link.string(), CodexConnectionSetup{}), first);
    EXPECT_EQ(read, (std::vector{fs::canonical(npm.project.script), fs::canonical(npm.project.native),
                                 fs::canonical(npm.global.script)}));

    // A build written in place (its modification time moves) and a replaced file: each read again.
    writeProgram(npm.project.native, "native build 2");
    // Both builds are 14 characters long and written to the same file, so size does not tell them
    // apart. Moving the time by a second makes the change visible even where file times are
    // coarse.
    fs::last_write_time(npm.project.native,
                        fs::last_write_time(npm.project.native) + std::chrono::seconds(1));
    EXPECT_EQ(cache.codex(npm.project.link.string(), CodexConnectionSetup{}),
              npm.expected("0.169.0", "native build 2"));
    // One read more than the three before: the script's digest still comes from the cache.
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read.back(), fs::canonical(npm.project.native));
    // Removing the script first makes writeProgram create a new file instead of writing into the
    // old one.
    fs::remove(npm.project.script);
    writeProgram(npm.project.script, "#!/bin/sh\n# another script\n");
    EXPECT_EQ(cache.codex(npm.project.link.string(), CodexConnectionSetup{}),
              fingerprintOf(npm.project.link));
    EXPECT_EQ(read.size(), 5u);
    EXPECT_THROW(cache.file(folder / "missing"), platform::FileError);
}

} // namespace
} // namespace corvane::executableFingerprintTests
