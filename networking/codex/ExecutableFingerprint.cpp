#include "networking/codex/ExecutableFingerprint.hpp"

#include "domain/crypto/Sha256.hpp"
#include "domain/text/Hex.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t blockSize = 1 << 20;
constexpr std::string_view packagedSuffix = "/Contents/Resources/codex-cli/bin/codex";
constexpr std::string_view companionPath = "CodexCLI.app/Contents/MacOS/codex";
// Sets a packaged fingerprint apart from the digest of any single file.
constexpr std::string_view packagedDomain{"Corvane packaged Codex v1\0", 26};

// The companion program of a packaged tool in `toolFolder`, its links resolved, when it is an
// executable regular file inside that folder.
fs::path packagedCompanion(const fs::path& toolFolder) {
    std::error_code error;
    const fs::path companion = fs::canonical(toolFolder / companionPath, error);
    if (error || !companion.string().starts_with(toolFolder.string() + "/"))
        throw CodexConnectionIssue(CodexConnectionIssue::executableMissing);
    struct stat status {};
    if (::stat(companion.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(companion.c_str(), X_OK) != 0)
        throw CodexConnectionIssue(CodexConnectionIssue::executableMissing);
    return companion;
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
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw platform::lastSystemError("read", path);
        if (count == 0)
            break;
        digest.add(std::string_view(block.data(), static_cast<std::size_t>(count)));
    }
    return text::lowercaseHex(digest.finish());
}

std::string ExecutableFingerprint::codex(std::string_view selection, const CodexConnectionSetup& setup) {
    const fs::path executable = setup.executable(selection);
    std::error_code error;
    const fs::path resolved = fs::canonical(executable, error);
    if (error)
        throw platform::FileError("read", executable, error);
    if (!resolved.string().ends_with(packagedSuffix))
        return file(executable);

    // The folder that ends with "codex-cli": the tool's path less "bin/codex".
    const fs::path toolFolder = resolved.parent_path().parent_path();
    const fs::path companion = packagedCompanion(toolFolder);
    std::string covered(packagedDomain);
    covered += file(resolved);
    covered += '\0';
    covered += file(companion);
    return sha256Hex(covered);
}

} // namespace corvane
