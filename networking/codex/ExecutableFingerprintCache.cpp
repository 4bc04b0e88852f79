/*
 * Routes each file digest of a codex fingerprint through one shared cache, leaving the choice and
 * combination of files to ExecutableFingerprint.
 */
#include "networking/codex/ExecutableFingerprintCache.hpp"

#include <utility>

namespace corvane {

ExecutableFingerprintCache::ExecutableFingerprintCache(ExecutableFingerprint::Digest digest)
    : files_(std::move(digest), keptLimit) {}

std::string ExecutableFingerprintCache::codex(std::string_view selection, const CodexConnectionSetup& setup) {
    return codexExecutable(setup.executable(selection));
}

std::string ExecutableFingerprintCache::codexExecutable(const std::filesystem::path& executable) {
    // The lambda borrows this object only for the duration of the call, which returns a finished
    // string.
    return ExecutableFingerprint::codexExecutable(
        executable, [this](const std::filesystem::path& path) { return file(path); });
}

std::string ExecutableFingerprintCache::file(const std::filesystem::path& path) {
    return files_.digest(path);
}

} // namespace corvane
