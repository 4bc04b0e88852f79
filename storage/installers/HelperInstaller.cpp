/*
 * Hashes the shipped and the installed program and rewrites the installed one when the digests
 * differ; both methods read the files anew on each call.
 */
#include "storage/installers/HelperInstaller.hpp"

#include "domain/crypto/Sha256.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/installers/AgentFile.hpp"

#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

// A missing or unreadable file gives no digest instead of an error.
std::optional<Sha256Digest> digestOf(const std::filesystem::path& path) {
    try {
        return sha256(readWholeFile(path));
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
}

} // namespace

HelperInstaller::HelperInstaller(std::filesystem::path bundled, std::filesystem::path destination)
    : bundled_(std::move(bundled))
    , destination_(std::move(destination)) {}

bool HelperInstaller::isCurrent() const {
    const std::optional<Sha256Digest> installed = digestOf(destination_);
    // Without the first test, two unreadable files would compare equal and count as current.
    return installed && installed == digestOf(bundled_);
}

bool HelperInstaller::installIfNeeded() const {
    // Read once, so the bytes hashed are the bytes written.
    const std::string program = readWholeFile(bundled_);
    if (digestOf(destination_) == sha256(program))
        return false;
    platform::createMissingDirectories(destination_.parent_path());
    platform::writeOwnedFileAtomically(destination_, program, {.mode = mode});
    return true;
}

} // namespace corvane
