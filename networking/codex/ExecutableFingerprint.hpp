#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Names the exact build of an agent's executable by a SHA-256 digest, as 64 lower-case
// hexadecimal digits, so that records made against one build can be matched to it later and a
// changed executable is noticed. These functions read the files on every call; the worker keeps
// its fingerprints in an ExecutableFingerprintCache.
struct ExecutableFingerprint {
    // The digest of one file's contents.
    using Digest = std::function<std::string(const std::filesystem::path&)>;

    // The digest of the file's contents. Throws platform::FileError when it cannot be read.
    static std::string file(const std::filesystem::path& path);

    // The fingerprint of the codex executable that the setup resolves from the user's selection
    // (empty for the first usable candidate), from the digests that `digest` gives of its files
    // (each named by its path with every link resolved): a packaged tool's covers its companion
    // too, and npm's script's covers the version in the package's manifest and the native program
    // it starts (CodexInstallation), so that it changes with the installed CLI; any other tool
    // gives the digest of the file itself. Throws CodexConnectionIssue when no executable
    // resolves and `executableMissing` when the companion or the native program is missing, not
    // a regular file or not executable, or the companion is a link leading out of the
    // "codex-cli" folder; platform::FileError when a file cannot be read.
    static std::string codex(std::string_view selection,
                             const CodexConnectionSetup& setup = CodexConnectionSetup::current(),
                             const Digest& digest = file);
    // codex() of an executable that the setup resolved already, which is not looked up again.
    // Throws as codex() does, apart from an unresolved selection's CodexConnectionIssue.
    static std::string codexExecutable(const std::filesystem::path& executable, const Digest& digest = file);
};

} // namespace corvane
