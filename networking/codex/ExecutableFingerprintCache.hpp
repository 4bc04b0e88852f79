#pragma once

#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "platform/files/FileDigestCache.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// The fingerprints of codex executables, each file's digest kept while the file keeps its
// identity (device, inode, size and modification time), so that an executable of hundreds of
// megabytes is read once per build rather than on every look. What it answers equals
// ExecutableFingerprint::codex for the same files.
//
// Blocking (it reads the files when they changed, and looks at them every time): call it from the
// blocking executor. Safe to call from several threads at once: the digests are kept in a
// platform::FileDigestCache.
class ExecutableFingerprintCache {
public:
    // `digest` reads one file; tests pass one that notes where it ran.
    explicit ExecutableFingerprintCache(ExecutableFingerprint::Digest digest = ExecutableFingerprint::file);
    ExecutableFingerprintCache(const ExecutableFingerprintCache&) = delete;
    ExecutableFingerprintCache& operator=(const ExecutableFingerprintCache&) = delete;

    // ExecutableFingerprint::codex of the selection, from the kept digests of files that have not
    // changed. Throws what that throws.
    std::string codex(std::string_view selection,
                      const CodexConnectionSetup& setup = CodexConnectionSetup::current());
    // ExecutableFingerprint::codexExecutable of an executable resolved already, from the kept
    // digests. Throws what that throws.
    std::string codexExecutable(const std::filesystem::path& executable);

    // The digest of the file (its links resolved), read again only when its identity changed.
    // Throws platform::FileError when it cannot be looked at or read.
    std::string file(const std::filesystem::path& path);

private:
    // Kept digests beyond this many are dropped, all of them: an executable that is replaced
    // leaves its old entry behind, and only a handful of executables are ever looked at.
    static constexpr std::size_t keptLimit = 32;

    platform::FileDigestCache files_;
};

} // namespace corvane
