#include "networking/codex/CodexConnectionSetup.hpp"

#include "domain/text/Text.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexInstallation.hpp"
#include "platform/HomeDirectory.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/ExposedEntry.hpp"
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/ScriptInterpreters.hpp"
#include "platform/process/SearchPath.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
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

// What keeps the path from being run: nothing when it leads, through its links, to a regular
// file this user may run. The kernel follows the links in these calls, and the path holds no
// "..", so no resolved copy is needed: the candidates are looked at on every refresh, and most of
// them are missing.
std::optional<CodexConnectionIssue::Kind> unrunnable(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ELOOP)
            return CodexConnectionIssue::linkLoop;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return CodexConnectionIssue::danglingLink;
        return CodexConnectionIssue::executableMissing;
    }
    if (S_ISDIR(status.st_mode))
        return CodexConnectionIssue::folder;
    if (!S_ISREG(status.st_mode))
        return CodexConnectionIssue::notRegularFile;
    if (::access(path.c_str(), X_OK) != 0)
        return CodexConnectionIssue::notExecutable;
    return std::nullopt;
}

CodexConnectionIssue::Exposure exposureOf(const platform::FileError& exposed) {
    return exposed.reason() == platform::FileError::Reason::wrongOwner
               ? CodexConnectionIssue::Exposure::ownedByOther
               : CodexConnectionIssue::Exposure::writableByOthers;
}

// Why another user could change a program that starting `program` runs: the interpreter its
// first line names and, through env, the program env finds on the PATH the child is given, with
// the folders env looks in first.
std::optional<CodexConnectionIssue> changeableStart(const fs::path& program, uid_t user) {
    const auto environment = platform::processEnvironment();
    const auto path = environment.find("PATH");
    const std::optional<std::string> searchPath =
        path == environment.end() ? std::nullopt : std::optional<std::string>(path->second);
    for (const platform::ScriptStartEntry& entry : platform::scriptStartEntries(program, searchPath)) {
        const std::optional<platform::FileError> exposed = platform::exposedEntry(entry.path, user);
        if (!exposed)
            continue;
        if (entry.soughtName.empty())
            return CodexConnectionIssue::changeableInterpreter(entry.path.string(), exposed->path().string(),
                                                               exposureOf(*exposed));
        return CodexConnectionIssue::changeableSearchFolder(entry.soughtName, exposed->path().string(),
                                                            exposureOf(*exposed));
    }
    return std::nullopt;
}

// Whether another user could change the executable or the programs it starts, through the file
// itself or any folder or link on the way to one: it is run unattended, as this user.
std::optional<CodexConnectionIssue> changeableByOthers(const fs::path& executable) {
    const CodexConnectionIssue changeable(CodexConnectionIssue::changeableByOthers);
    try {
        const uid_t user = platform::currentUserID();
        if (platform::exposedEntry(executable, user))
            return changeable;
        const CodexInstallation installation = CodexInstallation::of(fs::canonical(executable));
        if (installation.partner && platform::exposedEntry(installation.partner->path, user))
            return changeable;
        if (auto started = changeableStart(executable, user))
            return started;
        if (installation.partner)
            return changeableStart(installation.partner->path, user);
        return std::nullopt;
    } catch (const std::exception&) {
        // Changed while it was looked at: what is there cannot be vouched for.
        return changeable;
    }
}

// The usable executable the path names, or why it names none.
std::variant<std::string, CodexConnectionIssue> check(std::string_view path) {
    if (!path.starts_with('/'))
        return CodexConnectionIssue(CodexConnectionIssue::wrongExecutable);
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
        return CodexConnectionIssue(CodexConnectionIssue::wrongExecutable);
    if (const std::optional<CodexConnectionIssue::Kind> issue = unrunnable(executable))
        return CodexConnectionIssue(*issue);
    if (std::optional<CodexConnectionIssue> issue = changeableByOthers(executable))
        return *std::move(issue);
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

std::variant<std::string, CodexConnectionIssue>
CodexConnectionSetup::resolve(std::string_view selection) const {
    const std::string chosen = text::trimmed(selection);
    if (!chosen.empty())
        return check(chosen);
    // Candidates are looked at without exceptions: most of them are missing on any machine, and
    // the executable is resolved on every refresh.
    // Without a usable candidate, what is wrong with the first one that is there tells the user
    // what to mend.
    std::optional<CodexConnectionIssue> firstIssue;
    for (const std::string& candidate : candidates) {
        auto found = check(candidate);
        if (std::holds_alternative<std::string>(found))
            return found;
        auto& issue = std::get<CodexConnectionIssue>(found);
        if (!firstIssue && issue.kind() != CodexConnectionIssue::executableMissing &&
            issue.kind() != CodexConnectionIssue::wrongExecutable)
            firstIssue = std::move(issue);
    }
    if (firstIssue)
        return *std::move(firstIssue);
    return CodexConnectionIssue(CodexConnectionIssue::executableMissing);
}

std::string CodexConnectionSetup::executable(std::string_view selection) const {
    auto found = resolve(selection);
    if (const auto* issue = std::get_if<CodexConnectionIssue>(&found))
        throw *issue;
    return std::get<std::string>(std::move(found));
}

FoundExecutable CodexConnectionSetup::found(std::string_view selection) const {
    std::string path = executable(selection);
    std::string canonical = platform::canonicalPath(path);
    return {std::move(path), std::move(canonical)};
}

} // namespace corvane
