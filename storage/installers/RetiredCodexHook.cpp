/*
 * Takes one retired command out of the PermissionRequest groups in the hooks.json of the given
 * folder, and changes nothing when it is not there. The work runs in a fixed order: check
 * ownership, read, parse, search, back up, then write. Each step before the backup can end it with
 * the file untouched, either quietly because there is nothing to remove or with an exception. The
 * search and the removal compare the same exact command text.
 */
#include "storage/installers/RetiredCodexHook.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "storage/installers/AgentFile.hpp"
#include "storage/installers/HookFileJson.hpp"

#include <algorithm>
#include <limits>
#include <sys/stat.h>
#include <utility>

namespace corvane {
namespace {

const char* const foreignItem = "Codex hook cleanup requires user-owned files without symlinks";
const char* const unknownFormat = "Unknown Codex hooks format; nothing changed";

// The item itself, not what a link at its place points to, must be of the expected type and
// belong to us.
void requireOwnedItem(const std::filesystem::path& path, bool folder) {
    struct stat status {};
    // lstat does not follow a link, so a link fails the type test below even when its target is a
    // regular file of ours.
    if (::lstat(path.c_str(), &status) != 0)
        throw platform::lastSystemError("inspect", path);
    const bool expectedType = folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
    if (!expectedType || status.st_uid != platform::currentUserID())
        throw Refusal::invalid(foreignItem);
}

// A group whose hooks are missing or not all objects counts as not holding the command, so it is
// carried through unchanged.
bool holdsCommand(const json::Json& group, const std::string& command) {
    const auto entries = group.find("hooks");
    return entries != group.end() && isArrayOfObjects(*entries) &&
           std::any_of(entries->begin(), entries->end(), [&](const json::Json& entry) {
               const std::string* found = stringMember(entry, "command");
               return found != nullptr && *found == command;
           });
}

// The groups without the retired entry; a group left with no entry goes, the others stay as
// they were.
json::Json withoutCommand(const json::Json& groups, const std::string& command) {
    json::Json kept = json::Json::array();
    for (const json::Json& group : groups) {
        if (!holdsCommand(group, command)) {
            kept.push_back(group);
            continue;
        }
        json::Json remaining = json::Json::array();
        // at() cannot fail here: holdsCommand() has just found "hooks" in this group to be an
        // array of objects.
        for (const json::Json& entry : group.at("hooks")) {
            const std::string* found = stringMember(entry, "command");
            if (found == nullptr || *found != command)
                remaining.push_back(entry);
        }
        // A group with [retired, other] keeps [other] and its remaining members; one with
        // [retired] alone is dropped.
        if (!remaining.empty()) {
            json::Json changed = group;
            changed["hooks"] = std::move(remaining);
            kept.push_back(std::move(changed));
        }
    }
    return kept;
}

} // namespace

RetiredCodexHook::RetiredCodexHook(std::filesystem::path home, std::filesystem::path helper,
                                   std::filesystem::path backup)
    : home_(std::move(home))
    , helper_(std::move(helper))
    , backup_(std::move(backup)) {}

RetiredCodexHook RetiredCodexHook::standard(const AppPaths& paths, std::filesystem::path home) {
    return RetiredCodexHook(std::move(home), paths.helper(),
                            paths.root() / "codex-hooks-before-removal.json");
}

std::string RetiredCodexHook::command() const {
    return shellQuoted(helper_) + " --corvane-hook-v2 --agent codex";
}

void RetiredCodexHook::removeIfInstalled() const {
    const std::filesystem::path file = home_ / "hooks.json";
    std::error_code missing;
    // With an error code, a failed lookup reads as no file and ends quietly instead of throwing.
    if (!std::filesystem::exists(file, missing))
        return;
    requireOwnedItem(home_, true);
    requireOwnedItem(file, false);
    const std::optional<std::string> bytes =
        platform::readOwnedFile(file, std::numeric_limits<std::size_t>::max());
    if (!bytes)
        return;
    json::Json document = json::parse(*bytes);
    if (!document.is_object())
        throw Refusal::invalid(unknownFormat);

    const auto hooks = document.find("hooks");
    // From here on an unfamiliar shape is left alone without an error; only a top level that is
    // not an object is refused.
    if (hooks == document.end() || !hooks->is_object())
        return;
    const auto groups = hooks->find("PermissionRequest");
    if (groups == hooks->end() || !isArrayOfObjects(*groups))
        return;
    const std::string retired = command();
    // Without this test, a file that does not hold the command would still be backed up and
    // reformatted.
    if (std::none_of(groups->begin(), groups->end(),
                     [&](const json::Json& group) { return holdsCommand(group, retired); })) {
        return;
    }
    json::Json kept = withoutCommand(*groups, retired);

    // The backup gets the bytes as read, with the user's own formatting, which the write below
    // replaces.
    keepFirstBackup(backup_, *bytes);
    // An emptied list stays in place under its key.
    *groups = std::move(kept);
    platform::writeOwnedFileAtomically(
        file, json::write(
                  document,
                  {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = true, .finalLineFeed = true}));
}

} // namespace corvane
