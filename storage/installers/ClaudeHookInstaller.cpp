#include "storage/installers/ClaudeHookInstaller.hpp"

#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "storage/installers/HookFileJson.hpp"
#include "storage/paths/AgentFolders.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

using Kind = HookInstallError::Kind;

constexpr std::string_view firstReleaseMarker = "--corvane-hook-v1";
constexpr std::string_view firstReleaseProgram = "CorvaneHook";
constexpr std::string_view currentMarker = "--corvane-hook-v2";
// Larger receipts are ignored.
constexpr std::size_t maximumReceiptSize = 65536;

const char* sentence(Kind kind) {
    switch (kind) {
    case Kind::invalidSettings:
        return "Claude settings have an unexpected format; nothing was changed.";
    case Kind::symlink:
        return "Claude settings are a symbolic link; add the hook by hand.";
    case Kind::changed:
        return "Claude settings changed while Corvane was updating them. Try again.";
    }
    return "";
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// A command that only we write, whatever helper path it names: a first-release entry naming the
// hook tool, or any entry of this release.
bool recognisablyOurs(std::string_view command) {
    return (contains(command, firstReleaseProgram) && contains(command, firstReleaseMarker)) ||
           contains(command, currentMarker);
}

bool isOwnCommand(const std::string& command, const std::set<std::string>& recorded) {
    return recorded.contains(command) || recognisablyOurs(command);
}

// The settings document, which must be an object. Anything but an object or an array at the top
// is not accepted as a JSON document at all.
json::Json parseSettings(std::string_view bytes) {
    json::Json document = json::parse(bytes);
    if (!document.is_object() && !document.is_array()) {
        throw json::DecodingError(json::DecodingError::Kind::dataCorrupted,
                                  "The data does not start with a JSON object or array.", "");
    }
    if (!document.is_object())
        throw HookInstallError(Kind::invalidSettings);
    return document;
}

// The "hooks" object of the settings: an empty one when missing.
json::Json takeHooks(json::Json& settings) {
    const auto found = settings.find("hooks");
    if (found == settings.end())
        return json::Json::object();
    if (!found->is_object())
        throw HookInstallError(Kind::invalidSettings);
    return std::move(*found);
}

// The "hooks" object as state() and plan() see it: a missing, unreadable or empty file is an
// empty settings object. Problems of the document itself are thrown.
json::Json hooksForReading(const std::filesystem::path& settingsURL) {
    std::string bytes;
    try {
        bytes = readWholeFile(settingsURL);
    } catch (const platform::FileError&) {
        return json::Json::object();
    }
    if (bytes.empty())
        return json::Json::object();
    json::Json settings = parseSettings(bytes);
    return takeHooks(settings);
}

// Every command string of an event, whatever its hook's type. Lenient: an event that is not an
// array of objects gives none, and so does a group whose "hooks" is not.
std::vector<std::string> commandsOf(const json::Json& hooks, std::string_view event) {
    std::vector<std::string> commands;
    const auto groups = hooks.find(event);
    if (groups == hooks.end() || !isArrayOfObjects(*groups))
        return commands;
    for (const json::Json& group : *groups) {
        const auto entries = group.find("hooks");
        if (entries == group.end() || !isArrayOfObjects(*entries))
            continue;
        for (const json::Json& entry : *entries) {
            if (const std::string* command = stringMember(entry, "command"))
                commands.push_back(*command);
        }
    }
    return commands;
}

// Only hooks of type "command" are ever removed; other kinds are not ours to touch.
bool isOwnHook(const json::Json& entry, const std::set<std::string>& removing) {
    const std::string* type = stringMember(entry, "type");
    const std::string* command = stringMember(entry, "command");
    return type != nullptr && *type == "command" && command != nullptr && isOwnCommand(*command, removing);
}

// The event's groups without our hooks. A group keeps its other members; one left with no hook
// at all goes.
json::Json withoutOwnHooks(const json::Json& groups, const std::set<std::string>& removing) {
    json::Json kept = json::Json::array();
    for (const json::Json& group : groups) {
        const auto entries = group.find("hooks");
        if (entries == group.end() || !isArrayOfObjects(*entries))
            throw HookInstallError(Kind::invalidSettings);
        json::Json remaining = json::Json::array();
        for (const json::Json& entry : *entries) {
            if (!isOwnHook(entry, removing))
                remaining.push_back(entry);
        }
        if (remaining.size() == entries->size()) {
            kept.push_back(group);
        } else if (!remaining.empty()) {
            json::Json changed = group;
            changed["hooks"] = std::move(remaining);
            kept.push_back(std::move(changed));
        }
    }
    return kept;
}

json::Json groupRunning(const std::string& command) {
    json::Json hook = json::Json::object();
    hook["type"] = "command";
    hook["command"] = command;
    hook["timeout"] = ClaudeHookInstaller::timeout;
    json::Json group = json::Json::object();
    group["hooks"] = json::Json::array({std::move(hook)});
    return group;
}

std::vector<std::string> commandsInReceipt(const std::filesystem::path& receipt) {
    try {
        const std::optional<std::string> bytes = platform::readOwnedFile(receipt, maximumReceiptSize);
        if (!bytes)
            return {};
        const json::Json document = json::parse(*bytes);
        if (document.is_string())
            return {document.get<std::string>()};
        return json::decode<std::vector<std::string>>(document);
    } catch (const platform::FileError&) {
        return {};
    } catch (const Error&) {
        return {};
    }
}

} // namespace

HookInstallError::HookInstallError(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

ClaudeHookInstaller::ClaudeHookInstaller(std::filesystem::path settingsURL, AppPaths paths,
                                         AgentFileRead read)
    : settingsURL_(std::move(settingsURL))
    , paths_(std::move(paths))
    , read_(std::move(read)) {}

std::filesystem::path ClaudeHookInstaller::standardSettingsURL() {
    // Links above Claude Code's folder, such as a home folder reached through one, are resolved
    // here; a link at the folder itself or at the file is still refused when writing.
    const std::filesystem::path folder = platform::standardisedPath(claudeConfigFolder());
    return std::filesystem::path(platform::canonicalPath(folder.parent_path().string())) / folder.filename() /
           "settings.json";
}

std::string ClaudeHookInstaller::command(const std::filesystem::path& helper) {
    return shellQuoted(helper) + " " + std::string(currentMarker) + " --agent claude";
}

std::string ClaudeHookInstaller::merge(const std::optional<std::string>& settings,
                                       const std::optional<std::string>& adding,
                                       const std::set<std::string>& removing) {
    json::Json document = json::Json::object();
    if (settings && !settings->empty()) {
        if (settings->size() > maximumSettingsSize)
            throw HookInstallError(Kind::invalidSettings);
        document = parseSettings(*settings);
    }
    json::Json hooks = takeHooks(document);
    for (const std::string_view eventName : legacyEvents) {
        const std::string name(eventName);
        json::Json groups = json::Json::array();
        if (const auto found = hooks.find(name); found != hooks.end()) {
            if (!isArrayOfObjects(*found))
                throw HookInstallError(Kind::invalidSettings);
            groups = withoutOwnHooks(*found, removing);
        }
        if (eventName == event && adding)
            groups.push_back(groupRunning(*adding));
        if (groups.empty()) {
            hooks.erase(name);
        } else {
            hooks[name] = std::move(groups);
        }
    }
    if (hooks.empty()) {
        document.erase("hooks");
    } else {
        document["hooks"] = std::move(hooks);
    }
    return json::write(document, {.prettyPrinted = true, .sortedKeys = true});
}

ClaudeHookInstaller::State ClaudeHookInstaller::state(const std::filesystem::path& helper) const {
    std::vector<std::pair<std::string_view, std::string>> gathered;
    try {
        const json::Json hooks = hooksForReading(settingsURL_);
        for (const std::string_view eventName : legacyEvents) {
            for (std::string& found : commandsOf(hooks, eventName))
                gathered.emplace_back(eventName, std::move(found));
        }
    } catch (const Error&) {
        return State::notInstalled;
    }
    const auto any = [&](auto predicate) { return std::ranges::any_of(gathered, predicate); };
    if (any([](const auto& found) { return contains(found.second, firstReleaseMarker); }))
        return State::needsMigration;
    const std::string current = command(helper);
    if (any([&](const auto& found) { return found.first == event && found.second == current; }))
        return State::installed;
    if (any([](const auto& found) { return contains(found.second, currentMarker); }))
        return State::outdated;
    return State::notInstalled;
}

HookInstallPlan ClaudeHookInstaller::plan(const std::filesystem::path& helper) const {
    const json::Json hooks = hooksForReading(settingsURL_);
    const std::vector<std::string> receipts = receiptCommands();
    const std::set<std::string> recorded(receipts.begin(), receipts.end());
    HookInstallPlan plan{.removed = {},
                         .added = command(helper),
                         .settingsURL = settingsURL_,
                         .settingsExist = somethingExistsAt(settingsURL_),
                         .backupKept = somethingExistsAt(paths_.claudeSettingsBackup())};
    for (const std::string_view eventName : legacyEvents) {
        const auto count = std::ranges::count_if(commandsOf(hooks, eventName), [&](const std::string& found) {
            return isOwnCommand(found, recorded);
        });
        if (count > 0)
            plan.removed.emplace(eventName, static_cast<int>(count));
    }
    return plan;
}

void ClaudeHookInstaller::install(const std::filesystem::path& helper) const {
    const std::string line = command(helper);
    const std::vector<std::string> receipts = receiptCommands();
    const std::set<std::string> recorded(receipts.begin(), receipts.end());
    // Every command that may be in the settings is on record before they change, so a failed
    // attempt still lets a later one find them all.
    std::set<std::string> recordedAndNew = recorded;
    recordedAndNew.insert(line);
    writeReceipt(recordedAndNew);
    writeSettings(line, recorded);
    writeReceipt({line});
}

void ClaudeHookInstaller::uninstall() const {
    const std::vector<std::string> receipts = receiptCommands();
    writeSettings(std::nullopt, {receipts.begin(), receipts.end()});
    std::error_code error;
    std::filesystem::remove(paths_.hookReceipt(), error);
    if (error)
        throw platform::FileError("delete", paths_.hookReceipt(), error);
}

// The commands of both receipts, this release's first, in the order they are listed.
std::vector<std::string> ClaudeHookInstaller::receiptCommands() const {
    std::vector<std::string> commands = commandsInReceipt(paths_.hookReceipt());
    const std::vector<std::string> legacy = commandsInReceipt(paths_.legacyHookReceipt());
    commands.insert(commands.end(), legacy.begin(), legacy.end());
    return commands;
}

void ClaudeHookInstaller::writeReceipt(const std::set<std::string>& commands) const {
    paths_.ensureDirectories();
    const std::vector<std::string> sorted(commands.begin(), commands.end());
    platform::writeOwnedFileAtomically(paths_.hookReceipt(), json::encodeText(sorted));
}

// The settings bytes, or nothing when there is no file. Links and oversized files get our own
// refusals; other failures are passed on.
std::optional<std::string> ClaudeHookInstaller::readSettingsForWriting() const {
    try {
        return read_(settingsURL_, maximumSettingsSize);
    } catch (const platform::FileError& error) {
        if (error.reason() == platform::FileError::Reason::symbolicLink)
            throw HookInstallError(Kind::symlink);
        if (error.reason() == platform::FileError::Reason::tooLarge)
            throw HookInstallError(Kind::invalidSettings);
        throw;
    }
}

void ClaudeHookInstaller::writeSettings(const std::optional<std::string>& adding,
                                        const std::set<std::string>& removing) const {
    if (platform::leadsThroughSymbolicLink(settingsURL_))
        throw HookInstallError(Kind::symlink);
    const std::optional<std::string> before = readSettingsForWriting();
    const std::string after = merge(before, adding, removing);
    platform::createMissingDirectories(settingsURL_.parent_path());
    // Claude Code or the user may have written the file meanwhile; their change must not be lost.
    if (readSettingsForWriting() != before)
        throw HookInstallError(Kind::changed);
    const std::filesystem::path backup = paths_.claudeSettingsBackup();
    if (before && !somethingExistsAt(backup)) {
        paths_.ensureDirectories();
        platform::writeOwnedFileAtomically(backup, *before);
    }
    platform::writeOwnedFileAtomically(settingsURL_, after);
}

} // namespace corvane
