/*
 * Hashes executables with SHA-256 and reduces a codex installation to one hexadecimal string. The
 * selection is resolved to a path, the path to its canonical file, and the form of installation
 * found there decides which digests are combined. File digests come through the caller's function,
 * so a cache can stand in for the direct read without changing the result.
 */
#include "networking/codex/ExecutableFingerprint.hpp"

#include "domain/crypto/Sha256.hpp"
#include "domain/text/Hex.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexInstallation.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t blockSize = 1 << 20;
// Set a composite fingerprint apart from the digest of any single file.
constexpr std::string_view packagedDomain{"Corvane packaged Codex v1\0", 26};
// The explicit length keeps the trailing NUL, at which a view made from the bare literal would
// stop: 20 visible characters and the NUL make 21.
constexpr std::string_view npmDomain{"Corvane npm Codex v1\0", 21};

std::string joined(std::string_view domain, std::initializer_list<std::string_view> parts) {
    std::string covered(domain);
    bool first = true;
    for (const std::string_view part : parts) {
        // The NUL between parts keeps their boundaries in the hash: "ab", "c" and "a", "bc" would
        // otherwise both be covered as "abc".
        if (!first)
            covered += '\0';
        covered += part;
        first = false;
    }
    return sha256Hex(covered);
}

} // namespace

std::string ExecutableFingerprint::file(const fs::path& path) {
    std::error_code error;
    const platform::FileDescriptor file = platform::FileDescriptor::open(path, O_RDONLY, 0, error);
    if (!file)
        throw platform::FileError("open", path, error);
    // Read in one pass a block at a time rather than mapped: an executable is large (hundreds of
    // megabytes), and one cut short by an update while it is read must fail the read, not end
    // this process with SIGBUS.
    Sha256Stream digest;
    std::vector<char> block(blockSize);
    for (;;) {
        const ssize_t count = ::read(file.get(), block.data(), block.size());
        // A signal interrupted the read before any byte arrived, so it is simply tried again.
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw platform::lastSystemError("read", path);
        if (count == 0)
            break;
        // A read may fill only part of the block; the rest still holds older bytes and must stay
        // out of the digest.
        digest.add(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    return text::lowercaseHex(digest.finish());
}

std::string ExecutableFingerprint::codex(std::string_view selection, const CodexConnectionSetup& setup,
                                         const Digest& digest) {
    return codexExecutable(setup.executable(selection), digest);
}

std::string ExecutableFingerprint::codexExecutable(const std::filesystem::path& executable,
                                                   const Digest& digest) {
    std::error_code error;
    // Links are resolved first, so the form is judged where the file really lies and a missing
    // file fails here.
    const fs::path resolved = fs::canonical(executable, error);
    if (error)
        throw platform::FileError("read", executable, error);

    const CodexInstallation installation = CodexInstallation::of(resolved);
    if (installation.form == CodexInstallation::Form::single)
        return digest(resolved);
    // Both composite forms below dereference the partner, so this check must come before them.
    if (!installation.partner)
        throw CodexConnectionIssue(CodexConnectionIssue::executableMissing);
    if (installation.form == CodexInstallation::Form::packaged)
        return joined(packagedDomain, {digest(resolved), digest(installation.partner->resolved)});
    // The order of the parts is itself hashed; changing it would change every npm fingerprint.
    return joined(npmDomain,
                  {digest(resolved), installation.npmVersion, digest(installation.partner->resolved)});
}

} // namespace corvane
