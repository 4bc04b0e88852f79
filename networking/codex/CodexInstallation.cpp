#include "networking/codex/CodexInstallation.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/ExecutableFile.hpp"
#include "platform/files/FileDescriptor.hpp"

#include <exception>
#include <fcntl.h>
#include <string_view>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view packagedSuffix = "/Contents/Resources/codex-cli/bin/codex";
constexpr std::string_view companionPath = "CodexCLI.app/Contents/MacOS/codex";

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

using Partner = CodexInstallation::Partner;

// The path with its links resolved, when it is an executable regular file; nothing otherwise.
std::optional<Partner> runnableFile(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    if (error || !platform::isExecutableFile(resolved))
        return std::nullopt;
    return Partner{.path = path, .resolved = std::move(resolved)};
}

// The companion program of a packaged tool in `toolFolder` when it is an executable regular file
// inside that folder.
std::optional<Partner> packagedCompanion(const fs::path& toolFolder) {
    std::optional<Partner> companion = runnableFile(toolFolder / companionPath);
    if (!companion || !companion->resolved.string().starts_with(toolFolder.string() + "/"))
        return std::nullopt;
    return companion;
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
std::optional<std::string> npmPackageVersion(const fs::path& script) {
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
std::optional<Partner> npmNative(const fs::path& script) {
    if (!nativeTarget)
        return std::nullopt;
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
    return runnableFile(vendor / std::string(nativeTarget->triple) / "bin/codex");
}

} // namespace

CodexInstallation CodexInstallation::of(const fs::path& resolved) {
    if (resolved.string().ends_with(packagedSuffix)) {
        // The folder that ends with "codex-cli": the tool's path less "bin/codex".
        return {.form = Form::packaged,
                .executable = resolved,
                .partner = packagedCompanion(resolved.parent_path().parent_path()),
                .npmVersion = {}};
    }
    if (std::optional<std::string> version = npmPackageVersion(resolved))
        return {.form = Form::npm,
                .executable = resolved,
                .partner = npmNative(resolved),
                .npmVersion = std::move(*version)};
    return {.form = Form::single, .executable = resolved, .partner = std::nullopt, .npmVersion = {}};
}

} // namespace corvane
