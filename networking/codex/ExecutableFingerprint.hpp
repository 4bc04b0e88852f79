#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Names the exact build of an agent's executable by a SHA-256 digest, as 64 lower-case
// hexadecimal digits, so that records made against one build can be matched to it later and a
// changed executable is noticed. Nothing is cached: every call reads the files again.
struct ExecutableFingerprint {
    // The digest of the file's contents. Throws platform::FileError when it cannot be read.
    static std::string file(const std::filesystem::path& path);

    // The fingerprint of the codex executable that the setup resolves from the user's selection
    // (empty for the first usable candidate). A stand-alone tool gives file() of it. A tool
    // packaged inside an app (its path, links resolved, ends with
    // "/Contents/Resources/codex-cli/bin/codex") runs with a companion program,
    // "CodexCLI.app/Contents/MacOS/codex" in its "codex-cli" folder, and the fingerprint covers
    // both. Throws CodexConnectionIssue when no executable resolves and `executableMissing` when
    // the companion is missing, not a regular file, not executable or a link leading out of the
    // "codex-cli" folder; platform::FileError when a file cannot be read.
    static std::string codex(std::string_view selection,
                             const CodexConnectionSetup& setup = CodexConnectionSetup::current());
};

} // namespace corvane
