#include "networking/codex/CodexConnectionSetup.hpp"

#include "domain/text/Text.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "platform/HomeDirectory.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/process/SearchPath.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 2> appNames = {"Codex", "ChatGPT"};
constexpr std::array<std::string_view, 2> bundleNames = {"Codex.app", "ChatGPT.app"};
constexpr std::array<std::string_view, 3> inAppExecutables = {
    "Contents/Resources/codex-cli/bin/codex",
    "Contents/Resources/codex-cli/CodexCLI.app/Contents/MacOS/codex",
    "Contents/Resources/codex",
};

bool isOneOf(const auto& names, const fs::path& component) {
    return std::find(names.begin(), names.end(), component.string()) != names.end();
}

// The first in-app executable of the bundle that exists; the first of all when none does, which
// then fails as missing.
fs::path appExecutable(const fs::path& bundle) {
    for (const std::string_view relative : inAppExecutables) {
        std::error_code error;
        if (fs::exists(bundle / relative, error))
            return bundle / relative;
    }
    return bundle / inAppExecutables.front();
}

// Whether the path leads, through its links, to a regular file this user may run. The kernel
// follows the links in both calls, and the path holds no "..", so no resolved copy is needed: the
// candidates are looked at on every refresh, and most of them are missing.
bool isRunnableFile(const fs::path& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The usable executable the path names, or why it names none.
std::variant<std::string, CodexConnectionIssue::Kind> check(std::string_view path) {
    if (!path.starts_with('/'))
        return CodexConnectionIssue::wrongExecutable;
    fs::path executable = platform::standardisedPath(fs::path(path));
    const fs::path bundle = executable.parent_path().parent_path().parent_path();
    if (isOneOf(bundleNames, executable.filename())) {
        executable = appExecutable(executable);
    } else if (isOneOf(appNames, executable.filename()) && executable.parent_path().filename() == "MacOS" &&
               isOneOf(bundleNames, bundle.filename())) {
        // The app's own launcher, inside its bundle's "MacOS" folder.
        executable = appExecutable(bundle);
    }
    if (executable.filename() != "codex")
        return CodexConnectionIssue::wrongExecutable;
    if (!isRunnableFile(executable))
        return CodexConnectionIssue::executableMissing;
    return executable.string();
}

} // namespace

std::vector<std::string>
CodexConnectionSetup::bundleCandidates(const std::vector<std::string>& applicationFolders) {
    std::vector<std::string> candidates;
    for (const std::string& folder : applicationFolders) {
        for (const std::string_view app : appNames) {
            for (const std::string_view relative : inAppExecutables)
                candidates.push_back(folder + "/" + std::string(app) + ".app/" + std::string(relative));
        }
    }
    return candidates;
}

CodexConnectionSetup CodexConnectionSetup::current() {
    CodexConnectionSetup setup;
    for (const std::string& folder : platform::searchPathFolders())
        setup.candidates.push_back(folder + (folder.ends_with('/') ? "codex" : "/codex"));
    std::vector<std::string> applicationFolders = {"/Applications"};
    try {
        applicationFolders.push_back((platform::homeDirectory() / "Applications").string());
    } catch (const std::runtime_error&) {
        // No home folder: only the system's applications folder is searched.
    }
    for (std::string& candidate : bundleCandidates(applicationFolders))
        setup.candidates.push_back(std::move(candidate));
    return setup;
}

std::variant<std::string, CodexConnectionIssue::Kind>
CodexConnectionSetup::resolve(std::string_view selection) const {
    const std::string chosen = text::trimmed(selection);
    if (!chosen.empty())
        return check(chosen);
    // Candidates are looked at without exceptions: most of them are missing on any machine, and
    // the executable is resolved on every refresh.
    for (const std::string& candidate : candidates) {
        auto found = check(candidate);
        if (std::holds_alternative<std::string>(found))
            return found;
    }
    return CodexConnectionIssue::executableMissing;
}

std::string CodexConnectionSetup::executable(std::string_view selection) const {
    auto found = resolve(selection);
    if (const auto* issue = std::get_if<CodexConnectionIssue::Kind>(&found))
        throw CodexConnectionIssue(*issue);
    return std::get<std::string>(std::move(found));
}

FoundExecutable CodexConnectionSetup::found(std::string_view selection) const {
    std::string path = executable(selection);
    std::string canonical = platform::canonicalPath(path);
    return {std::move(path), std::move(canonical)};
}

} // namespace corvane
