/*
 * Adds our hook entry to each handled event list of Cursor's hooks.json, or takes it out, through
 * one merge step that previewing and writing share. A caller first takes the preview text, then
 * hands it back with the same helper and direction; the result is computed afresh from the file
 * and goes through only if it gives that text again. Nothing is remembered between the two calls.
 * The installed queries use the same reader but turn a failure into false.
 */
#include "storage/installers/CursorHookInstaller.hpp"

#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/text/Utf8.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/installers/HookFileJson.hpp"
#include "storage/paths/AgentFolders.hpp"

#include <exception>
#include <utility>

namespace corvane {
namespace {

const char* const symlinkRefusal = "Cursor hook configuration must not be a symlink";
const char* const changedSincePreview = "Cursor hooks changed since preview; review a fresh preview";
const char* const changedDuringPreview = "Cursor hooks changed during preview";

DataFault unexpectedFormat() {
    return DataFault(DataFault::invalid);
}

// The whole command must match. An entry naming another helper path, or ours with one more
// argument, counts as the user's and is kept.
bool isOwnEntry(const json::Json& entry, const std::string& own) {
    const std::string* command = stringMember(entry, "command");
    return command != nullptr && *command == own;
}

json::Json ownEntry(const std::string& own, std::string_view eventName) {
    json::Json entry = json::Json::object();
    entry["command"] = own;
    if (eventName == CursorHookInstaller::editEvent)
        entry["matcher"] = CursorHookInstaller::editMatcher;
    entry["timeout"] = CursorHookInstaller::timeout;
    return entry;
}

// A file we change must say it is in the one format we know.
json::Json parseHookFile(const std::string& bytes) {
    if (bytes.size() > CursorHookInstaller::maximumFileSize)
        throw unexpectedFormat();
    json::Json document = json::parse(bytes);
    if (!document.is_object() || document.empty())
        throw unexpectedFormat();
    const auto version = document.find("version");
    // The version must be the number 1: a missing one, the text "1" or the number 2 is refused, so
    // an unknown layout is not rewritten.
    if (version == document.end() || !version->is_number() || *version != 1)
        throw unexpectedFormat();
    return document;
}

// What the user sees of the file: its bytes as UTF-8 text.
std::string previewText(const std::string& bytes) {
    return text::repairedUtf8(bytes);
}

} // namespace

CursorHookInstaller::CursorHookInstaller(std::filesystem::path root, std::filesystem::path backup,
                                         AgentFileRead read)
    : root_(std::move(root))
    , backup_(std::move(backup))
    , read_(std::move(read)) {}

CursorHookInstaller CursorHookInstaller::standard(const AppPaths& paths) {
    return CursorHookInstaller(cursorFolder(), paths.root() / "cursor" / "hooks-before-install.json");
}

// This text is both written and searched for: changing the quoting or the argument would leave
// entries written earlier unrecognised, so they could no longer be removed.
std::string CursorHookInstaller::command(const std::filesystem::path& helper) {
    return shellQuoted(helper) + " --cursor-hook-v1";
}

std::string CursorHookInstaller::merge(const std::optional<std::string>& current,
                                       const std::filesystem::path& helper, bool installing) {
    // No file starts as an empty object without going through parseHookFile(), which refuses one.
    json::Json document = current ? parseHookFile(*current) : json::Json::object();
    json::Json hooks = json::Json::object();
    if (const auto found = document.find("hooks"); found != document.end()) {
        if (!found->is_object())
            throw unexpectedFormat();
        hooks = std::move(*found);
    }
    const std::string own = command(helper);
    // Lists of events outside this array are neither checked nor changed; they go back with the
    // rest of the hooks.
    for (const std::string_view eventName : events) {
        const std::string name(eventName);
        json::Json kept = json::Json::array();
        if (const auto found = hooks.find(name); found != hooks.end()) {
            if (!isArrayOfObjects(*found))
                throw unexpectedFormat();
            // Every own entry goes, duplicates too, before at most one is appended: [own, user,
            // own] becomes [user, own] when installing and [user] when removing. Installing again
            // therefore adds no second entry.
            for (const json::Json& entry : *found) {
                if (!isOwnEntry(entry, own))
                    kept.push_back(entry);
            }
        }
        if (installing)
            kept.push_back(ownEntry(own, eventName));
        // This can be empty only when removing: the event's key then goes too, rather than staying
        // behind with an empty list.
        if (kept.empty()) {
            hooks.erase(name);
        } else {
            hooks[name] = std::move(kept);
        }
    }
    document["version"] = 1;
    document["hooks"] = std::move(hooks);
    // Sorted keys give equal content equal text, which the comparison with the preview relies on.
    return json::write(document, {.prettyPrinted = true, .sortedKeys = true});
}

std::string CursorHookInstaller::preview(const std::filesystem::path& helper, bool installing) const {
    return previewText(merge(readCurrent(), helper, installing));
}

void CursorHookInstaller::install(const std::filesystem::path& helper,
                                  std::string_view expectedPreview) const {
    apply(helper, true, expectedPreview);
}

void CursorHookInstaller::uninstall(const std::filesystem::path& helper,
                                    std::string_view expectedPreview) const {
    apply(helper, false, expectedPreview);
}

bool CursorHookInstaller::installed(const std::filesystem::path& helper) const {
    return carriesOwnCommand(helper, required);
}

bool CursorHookInstaller::editHookInstalled(const std::filesystem::path& helper) const {
    // The edit event is not in the required list, so its absence leaves installed() true and has
    // to be asked for separately.
    return carriesOwnCommand(helper, std::span(&editEvent, 1));
}

// The file's bytes, or nothing when there is no file. A path through a symbolic link is refused
// before anything is read.
std::optional<std::string> CursorHookInstaller::readCurrent() const {
    const std::filesystem::path file = settingsURL();
    if (platform::leadsThroughSymbolicLink(file))
        throw Refusal::invalid(symlinkRefusal);
    try {
        return read_(file, maximumFileSize);
    } catch (const platform::FileError& error) {
        // The reader can report a link too, and the user then gets the same refusal as from the
        // check above.
        if (error.reason() == platform::FileError::Reason::symbolicLink)
            throw Refusal::invalid(symlinkRefusal);
        if (error.reason() == platform::FileError::Reason::tooLarge)
            throw unexpectedFormat();
        throw;
    }
}

void CursorHookInstaller::apply(const std::filesystem::path& helper, bool installing,
                                std::string_view expectedPreview) const {
    const std::optional<std::string> first = readCurrent();
    const std::string merged = merge(first, helper, installing);
    // Both sides are repaired text. When installing, the helper's path is part of it, so another
    // helper than the previewed one is refused here as well.
    if (previewText(merged) != expectedPreview)
        throw Refusal::invalid(changedSincePreview);
    // merge() gives a document even without a file, so going on would create a hooks.json just to
    // remove nothing from it.
    if (!installing && !first)
        return;
    platform::createMissingDirectories(root_);
    if (first)
        keepFirstBackup(backup_, *first);
    // The bytes the preview was made from must still be the file's, or a change by Cursor or the
    // user would be lost.
    if (readCurrent() != first)
        throw Refusal::invalid(changedDuringPreview);
    platform::writeOwnedFileAtomically(settingsURL(), merged);
}

bool CursorHookInstaller::carriesOwnCommand(const std::filesystem::path& helper,
                                            std::span<const std::string_view> eventNames) const {
    try {
        const std::optional<std::string> current = readCurrent();
        if (!current)
            return false;
        const json::Json document = json::parse(*current);
        if (!document.is_object() || document.empty())
            return false;
        const auto hooks = document.find("hooks");
        // Every list is checked, those of other events included, so one malformed list makes the
        // answer false; the entries looked at below are therefore objects.
        if (hooks == document.end() || !hooks->is_object() ||
            !std::all_of(hooks->begin(), hooks->end(), isArrayOfObjects)) {
            return false;
        }
        const std::string own = command(helper);
        return std::ranges::all_of(eventNames, [&](std::string_view eventName) {
            const auto list = hooks->find(eventName);
            return list != hooks->end() &&
                   std::any_of(list->begin(), list->end(),
                               [&](const json::Json& entry) { return isOwnEntry(entry, own); });
        });
    } catch (const std::exception&) {
        // Asked only to tell, never to fail: whatever cannot be read is not installed.
        return false;
    }
}

} // namespace corvane
