/*
 * Keeps preferences as one JSON object in memory and writes it to a file on request. The typed
 * getters and setters go through value() and setValue(), which FileUserDefaults supplies over that
 * object; a stored value that does not fit the type asked for reads as nothing. The file is read
 * once, in the constructor; setting and removing change memory only, and synchronize() writes the
 * whole object. One mutex guards the object, the unread mark and the last failure. A file whose
 * content was not taken is first kept under another name, so that saving does not destroy it.
 */
#include "platform/UserDefaults.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "platform/HomeDirectory.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/PrivateDirectory.hpp"
#include "platform/log/SystemLog.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace corvane::platform {

namespace {

// The lengths must agree too, so "ye" does not match "yes".
bool equalIgnoringAsciiCase(std::string_view text, std::string_view word) {
    return std::ranges::equal(text, word, [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// A number is true unless it is zero, so 0.5 is true; a text other than the six words, such as
// "2", gives nothing.
std::optional<bool> readBoolean(const nlohmann::json& value) {
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (!value.is_string())
        return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    for (const std::string_view yes : {"true", "yes", "1"})
        if (equalIgnoringAsciiCase(text, yes))
            return true;
    for (const std::string_view no : {"false", "no", "0"})
        if (equalIgnoringAsciiCase(text, no))
            return false;
    return std::nullopt;
}

// A number outside the signed 64-bit range gives nothing instead of wrapping round.
std::optional<std::int64_t> readInteger(const nlohmann::json& value) {
    using Limits = std::numeric_limits<std::int64_t>;
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // Tested before is_number_integer(), which also holds for unsigned numbers; there a number
    // above the signed maximum would be converted without a range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(Limits::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Cuts towards zero: 2.9 gives 2 and -2.9 gives -2. The upper bound is written as minus
        // the minimum, 2^63, because the maximum itself, 2^63 - 1, has no exact double.
        const double number = std::trunc(value.get<double>());
        // Both bounds are powers of two, so the comparisons are exact.
        if (!std::isfinite(number) || number < static_cast<double>(Limits::min()) ||
            number >= -static_cast<double>(Limits::min()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (!value.is_string())
        return std::nullopt;
    std::string_view text = value.get_ref<const std::string&>();
    // from_chars takes a "-" but no "+".
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this, "+-5" would be read as -5.
        if (text.starts_with('-'))
            return std::nullopt;
    }
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The whole text must be the number: "12px" stops early at "p" and gives nothing, as do an
    // empty text and one that overflows.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

// Iterating an object visits its values, so this serves arrays and dictionaries alike; an empty
// container passes.
bool holdsOnlyStrings(const nlohmann::json& container) {
    return std::ranges::all_of(container, [](const nlohmann::json& element) { return element.is_string(); });
}

} // namespace

// Follows value(), so a key that holds null counts as absent here although holdsKey() reports it.
bool UserDefaults::contains(std::string_view key) const {
    return value(key).has_value();
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
    return string(key);
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_string())
        return std::nullopt;
    return stored->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    const auto stored = value(key);
    return stored ? readBoolean(*stored) : std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    const auto stored = value(key);
    return stored ? readInteger(*stored) : std::nullopt;
}

// A single element that is not a string makes the whole array read as nothing, rather than being
// left out.
std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_array() || !holdsOnlyStrings(*stored))
        return std::nullopt;
    return stored->get<std::vector<std::string>>();
}

std::optional<std::map<std::string, std::string>> UserDefaults::stringDictionary(std::string_view key) const {
    const auto stored = value(key);
    if (!stored || !stored->is_object() || !holdsOnlyStrings(*stored))
        return std::nullopt;
    return stored->get<std::map<std::string, std::string>>();
}

// The bytes are stored as a JSON text, so they are subject to the UTF-8 check in setValue().
void UserDefaults::setData(std::string_view key, std::string_view bytes) {
    setString(key, bytes);
}

void UserDefaults::setString(std::string_view key, std::string_view text) {
    setValue(key, std::string(text));
}

void UserDefaults::setBoolean(std::string_view key, bool flag) {
    setValue(key, flag);
}

void UserDefaults::setInteger(std::string_view key, std::int64_t number) {
    setValue(key, number);
}

void UserDefaults::setStringArray(std::string_view key, const std::vector<std::string>& texts) {
    setValue(key, texts);
}

void UserDefaults::setStringDictionary(std::string_view key,
                                       const std::map<std::string, std::string>& texts) {
    setValue(key, texts);
}

struct FileUserDefaults::Values {
    mutable std::mutex mutex;
    json::Json object = json::Json::object();
    // The file was there but its content was not taken: it is kept before the first write.
    bool fileUnread = false;
    // Why the last write failed.
    std::optional<std::string> failure;
    std::shared_ptr<Logger> log;
};

namespace {

// The preferences the file holds: its JSON object, or nothing when it holds none for us (the log
// then says why).
std::optional<json::Json> readPreferences(const std::filesystem::path& file, Logger& log) {
    const std::string refused = "Preferences not read, defaults used: ";
    try {
        // A missing folder holds no file; one that exists must be a private folder, not a link.
        const std::filesystem::path folder = file.parent_path();
        if (std::error_code missing; std::filesystem::symlink_status(folder, missing).type() !=
                                     std::filesystem::file_type::not_found) {
            requirePrivateDirectory(folder);
        }
        const auto text = readOwnedFile(file, FileUserDefaults::maximumFileSize);
        // Counts as empty preferences, not as a failed read, so the first write has nothing to
        // keep aside.
        if (!text)
            return json::Json::object();
        json::Json object = json::parse(*text);
        if (object.is_object())
            return object;
        log.error(refused + quotedPath(file) + " does not hold a JSON object.");
    } catch (const FileError& error) {
        log.error(refused + error.what());
    } catch (const json::DecodingError&) {
        log.error(refused + quotedPath(file) + " is not valid JSON or nests deeper than " +
                  std::to_string(json::maximumNestingDepth) + " levels.");
    }
    // Reached by each logged refusal; the constructor takes the missing object as the sign that
    // the file must be kept. Exceptions of other types pass through to the constructor's caller.
    return std::nullopt;
}

// Gives the file that could not be read a name of its own beside it ("defaults-unreadable.json",
// then "defaults-unreadable-2.json" and so on), one that no earlier such file holds, so that the
// write that follows replaces only the preferences' own name. Nothing when no file is there.
std::optional<std::filesystem::path> keepUnreadFile(const std::filesystem::path& file) {
    constexpr int names = 1000;
    for (int number = 1;; ++number) {
        const std::string suffix = number == 1 ? "-unreadable" : "-unreadable-" + std::to_string(number);
        std::filesystem::path kept = file;
        kept.replace_filename(file.stem().string() + suffix + file.extension().string());
        try {
            // The attempt itself shows whether the name is taken, so no earlier check can go
            // stale. A taken name moves the loop on to the next number; another error, or a taken
            // name at number 1000, is thrown.
            if (!linkOwnedFileAsNew(file, kept))
                return std::nullopt;
            return kept;
        } catch (const FileError& error) {
            if (error.code() != std::errc::file_exists || number == names)
                throw;
        }
    }
}

} // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file, std::shared_ptr<Logger> log)
    : file_(std::move(file))
    , values_(std::make_unique<Values>()) {
    if (!log)
        log = std::make_shared<SystemLog>(std::string(applicationLogSubsystem), "Persistence");
    values_->log = std::move(log);
    // Needs the log in place, since a refusal is reported there.
    std::optional<json::Json> object = readPreferences(file_, *values_->log);
    // After a refusal the object stays empty, so getters find nothing until something is set.
    values_->fileUnread = !object;
    if (object)
        values_->object = std::move(*object);
}

FileUserDefaults::~FileUserDefaults() = default;

std::filesystem::path FileUserDefaults::standardFile() {
    return configHomeDirectory() / "Corvane" / "defaults.json";
}

std::optional<nlohmann::json> FileUserDefaults::value(std::string_view key) const {
    const std::lock_guard guard(values_->mutex);
    const auto found = values_->object.find(key);
    // A null, which nothing here stores, counts as nothing stored.
    if (found == values_->object.end() || found->is_null())
        return std::nullopt;
    // A copy made under the lock, so the caller can use it while other threads change the object.
    return nlohmann::json(*found);
}

bool FileUserDefaults::holdsKey(std::string_view key) const {
    const std::lock_guard guard(values_->mutex);
    return values_->object.find(key) != values_->object.end();
}

void FileUserDefaults::setValue(std::string_view key, nlohmann::json stored) {
    try {
        (void)stored.dump(); // refuses texts that are not UTF-8 before anything changes
    } catch (const nlohmann::json::exception&) {
        throw std::invalid_argument("Only text can be stored in the preferences.");
    }
    const std::lock_guard guard(values_->mutex);
    values_->object[std::string(key)] = json::Json(stored);
}

// Removing a key that is not there changes nothing.
void FileUserDefaults::remove(std::string_view key) {
    const std::lock_guard guard(values_->mutex);
    values_->object.erase(std::string(key));
}

// Saves the preferences and returns whether that worked. The steps depend on their order: the
// folder is ensured first, then an unread file is kept, and only then is the file replaced; a step
// that throws skips the rest. The values in memory stay as they are, so the call can be repeated.
bool FileUserDefaults::synchronize() {
    // Held through the write, so that two writes cannot land in the wrong order.
    const std::lock_guard guard(values_->mutex);
    try {
        const std::filesystem::path folder = file_.parent_path();
        // Makes only the folders above the last one: for "a/Corvane/defaults.json" that is "a",
        // while "Corvane" is left to the stricter step below.
        createMissingDirectories(folder.parent_path());
        // Never through a link, nor into a folder that someone else could change.
        ensurePrivateDirectory(folder);
        if (values_->fileUnread) {
            keepUnreadFileOnce();
        }
        writeOwnedFileAtomically(file_,
                                 json::write(values_->object, {.prettyPrinted = true, .finalLineFeed = true}),
                                 {.maximumSize = maximumFileSize});
        values_->failure.reset();
        return true;
    } catch (const FileError& error) {
        values_->failure = error.what();
    } catch (const std::exception&) {
        // Clears the text of an earlier failure, which would not explain this one. So false from
        // here with nothing from synchronizeFailure() means a failure other than a FileError.
        values_->failure.reset();
    }
    return false;
}

std::optional<std::string> FileUserDefaults::synchronizeFailure() const {
    const std::lock_guard guard(values_->mutex);
    return values_->failure;
}

// Sets the same mark as a refused read, so the next synchronize() gives the present file a second
// name before replacing it, even though its values were taken.
void FileUserDefaults::keepReadValuesBeforeNextWrite() {
    const std::lock_guard guard(values_->mutex);
    values_->fileUnread = true;
}

// Runs with the mutex already held by synchronize(); locking it again here would be undefined, as
// std::mutex is not recursive.
void FileUserDefaults::keepUnreadFileOnce() {
    Logger& log = *values_->log;
    try {
        if (const auto kept = keepUnreadFile(file_)) {
            log.info("Preferences file " + quotedPath(file_) + " could not be read; it is kept as " +
                     quotedPath(*kept) + " and the preferences are saved anew.");
        }
    } catch (const std::exception& error) {
        log.error("Preferences not saved: " + quotedPath(file_) +
                  " could not be read and cannot be kept beside it: " + error.what());
        // Passed on so that synchronize() stops before the write that would replace the file.
        throw;
    }
    // Cleared only once the file is kept or found to be absent. After a failure the mark stays and
    // the next synchronize() tries again; after success, later writes make no further copies, even
    // if the write that follows now fails.
    values_->fileUnread = false;
}

} // namespace corvane::platform
