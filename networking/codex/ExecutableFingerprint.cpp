#include "networking/codex/ExecutableFingerprint.hpp"

#include "domain/crypto/Sha256.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Hex.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <optional>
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
// Set a composite fingerprint apart from the digest of any single file.
constexpr std::string_view packagedDomain{"Corvane packaged Codex v1\0", 26};
constexpr std::string_view npmDomain{"Corvane npm Codex v1\0", 21};

// npm's package of the command-line tool: its manifest names "bin/codex.js" as `codex`.
constexpr std::string_view npmPackage = "@openai/codex";
constexpr std::string_view npmScript = "bin/codex.js";
// A manifest is a few kilobytes; anything much larger is not npm's.
constexpr std::size_t manifestLimit = 1 << 20;

// The package of the native program and the target folder inside its "vendor" folder that the
// script starts on this platform, as the script itself chooses them.
struct NativeTarget {
    std::string_view package;
    std::string_view triple;
};

#if defined(__linux__) && defined(__x86_64__)
constexpr std::optional<NativeTarget> nativeTarget =
    NativeTarget{"codex-linux-x64", "x86_64-unknown-linux-musl"};
#elif defined(__linux__) && defined(__aarch64__)
constexpr std::optional<NativeTarget> nativeTarget =
    NativeTarget{"codex-linux-arm64", "aarch64-unknown-linux-musl"};
#elif defined(__APPLE__) && defined(__x86_64__)
constexpr std::optional<NativeTarget> nativeTarget = NativeTarget{"codex-darwin-x64", "x86_64-apple-darwin"};
#elif defined(__APPLE__) && defined(__aarch64__)
constexpr std::optional<NativeTarget> nativeTarget =
    NativeTarget{"codex-darwin-arm64", "aarch64-apple-darwin"};
#else
constexpr std::optional<NativeTarget> nativeTarget = std::nullopt;
#endif

[[noreturn]] void missing() {
    throw CodexConnectionIssue(CodexConnectionIssue::executableMissing);
}

// The path, its links resolved, when it is an executable regular file; nothing otherwise.
std::optional<fs::path> runnableFile(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error)
        return std::nullopt;
    struct stat status {};
    if (::stat(resolved.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(resolved.c_str(), X_OK) != 0)
        return std::nullopt;
    return resolved;
}

// The companion program of a packaged tool in `toolFolder`, its links resolved, when it is an
// executable regular file inside that folder.
fs::path packagedCompanion(const fs::path& toolFolder) {
    const std::optional<fs::path> companion = runnableFile(toolFolder / companionPath);
    if (!companion || !companion->string().starts_with(toolFolder.string() + "/"))
        missing();
    return *companion;
}

// The manifest ("package.json") of a package folder, when it holds a JSON object.
std::optional<json::Json> manifest(const fs::path& folder) {
    const fs::path path = folder / "package.json";
    std::error_code error;
    const platform::FileDescriptor file = platform::FileDescriptor::open(path, O_RDONLY, 0, error);
    if (!file)
        return std::nullopt;
    try {
        json::Json read = json::parse(platform::readAtMost(file, manifestLimit, path));
        if (read.is_object())
            return read;
    } catch (const std::exception&) {
        // Unreadable or not JSON: not a manifest.
    }
    return std::nullopt;
}

std::string textMember(const json::Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The version of npm's Codex package that `script` (links resolved) is the `codex` script of;
// nothing when it is not that script.
std::optional<std::string> npmVersion(const fs::path& script) {
    if (script.filename() != "codex.js" || script.parent_path().filename() != "bin")
        return std::nullopt;
    const std::optional<json::Json> read = manifest(script.parent_path().parent_path());
    if (!read || textMember(*read, "name") != npmPackage)
        return std::nullopt;
    const auto bin = read->find("bin");
    if (bin == read->end() || !bin->is_object() || textMember(*bin, "codex") != npmScript)
        return std::nullopt;
    return textMember(*read, "version");
}

// The native program that the script starts: the platform's package as Node finds it from the
// script's folder (each folder up to the root, but for those named "node_modules", looking in
// its "node_modules"), or else the package's own "vendor" folder.
fs::path npmNative(const fs::path& script) {
    if (!nativeTarget)
        missing();
    const fs::path packageFolder = script.parent_path().parent_path();
    fs::path vendor = packageFolder / "vendor";
    for (fs::path folder = script.parent_path();; folder = folder.parent_path()) {
        if (folder.filename() != "node_modules") {
            const fs::path platformPackage =
                folder / "node_modules" / "@openai" / std::string(nativeTarget->package);
            std::error_code error;
            if (fs::exists(platformPackage / "package.json", error)) {
                vendor = platformPackage / "vendor";
                break;
            }
        }
        if (folder == folder.root_path() || folder.empty())
            break;
    }
    const std::optional<fs::path> native =
        runnableFile(vendor / std::string(nativeTarget->triple) / "bin/codex");
    if (!native)
        missing();
    return *native;
}

std::string joined(std::string_view domain, std::initializer_list<std::string_view> parts) {
    std::string covered(domain);
    bool first = true;
    for (const std::string_view part : parts) {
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

std::string ExecutableFingerprint::codex(std::string_view selection, const CodexConnectionSetup& setup,
                                         const Digest& digest) {
    const fs::path executable = setup.executable(selection);
    std::error_code error;
    const fs::path resolved = fs::canonical(executable, error);
    if (error)
        throw platform::FileError("read", executable, error);

    if (resolved.string().ends_with(packagedSuffix)) {
        // The folder that ends with "codex-cli": the tool's path less "bin/codex".
        const fs::path companion = packagedCompanion(resolved.parent_path().parent_path());
        return joined(packagedDomain, {digest(resolved), digest(companion)});
    }
    if (const std::optional<std::string> version = npmVersion(resolved)) {
        const fs::path native = npmNative(resolved);
        return joined(npmDomain, {digest(resolved), *version, digest(native)});
    }
    return digest(resolved);
}

} // namespace corvane
