#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::platform {

class Logger;

// The user's small per-application preferences store: values under text keys, changed in memory
// at once and written to disk by synchronize().
//
// Values are kept as JSON: texts (and data, which is text here) as strings, flags as booleans,
// integers as numbers, lists of texts as arrays and maps of text to text as objects. Each typed
// reading gives nothing when the key is absent or its value cannot be read as that kind:
// - boolean(): a boolean as stored; a number is true unless it is zero; the texts "true", "yes"
//   and "1" read true and "false", "no" and "0" read false, the words in any ASCII letter case;
// - integer(): an integer as stored (within 64 bits); a fractional number cut toward zero when
//   it fits; true as 1 and false as 0; a text that is a whole decimal number, with an optional
//   sign and nothing else, as that number when it fits;
// - string(), stringArray() and stringDictionary() take only a string, an array of nothing but
//   strings, or an object of nothing but strings: a list or map holding any other value reads as
//   nothing.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // Whether any value at all is stored under the key.
    bool contains(std::string_view key) const;
    // Whether the key is there at all: also when it holds a null, which contains() and every
    // typed reading take for nothing stored.
    virtual bool holdsKey(std::string_view key) const { return contains(key); }

    // The data stored under the key; nothing when the key is absent or holds another kind of value.
    std::optional<std::string> data(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    std::optional<std::map<std::string, std::string>> stringDictionary(std::string_view key) const;

    // Each replaces whatever the key held. Texts must be UTF-8; a store that cannot hold other
    // bytes throws std::invalid_argument and changes nothing.
    void setData(std::string_view key, std::string_view bytes);
    void setString(std::string_view key, std::string_view text);
    void setBoolean(std::string_view key, bool flag);
    void setInteger(std::string_view key, std::int64_t number);
    void setStringArray(std::string_view key, const std::vector<std::string>& texts);
    void setStringDictionary(std::string_view key, const std::map<std::string, std::string>& texts);

    virtual void remove(std::string_view key) = 0;
    // Writes the values to disk; false when that failed.
    virtual bool synchronize() = 0;
    // Why the last synchronize() failed, as a sentence naming the file and what is wrong with it;
    // nothing when it did not fail, or when the store cannot tell.
    virtual std::optional<std::string> synchronizeFailure() const { return std::nullopt; }
    // Tells the store that a value it read could not be understood by its owner, so that what
    // was read is kept before the next write replaces it. A store without a file keeps nothing.
    virtual void keepReadValuesBeforeNextWrite() {}

protected:
    // The value stored under the key as JSON; nothing when the key is absent.
    virtual std::optional<nlohmann::json> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, nlohmann::json stored) = 0;
};

// Preferences kept as one JSON object in a private file (0600, replaced atomically) in a private
// folder (0700). Data values are JSON strings, so they must be UTF-8 text (setData throws
// std::invalid_argument for other bytes and changes nothing); so must every other text. Keys this
// program does not know are kept as they were read, in their order. Safe to use from any thread.
//
// The file is read once, when the object is made, through the system's JSON reader (nesting at
// most 512 levels deep) and only up to maximumFileSize bytes. A file that is refused (too large,
// damaged, not a JSON object) reads as empty and is reported to the log in one sentence. The first
// synchronize() keeps it beside the new file under a name no earlier such file holds
// ("defaults-unreadable.json", "defaults-unreadable-2.json", …), says so in the log, and only then
// writes; when it cannot be kept, nothing is written. The folder and the file are never used
// through a symbolic link, nor when they belong to another user or (the folder) can be written by
// others: then the preferences read as empty, the log says why, and synchronize() fails without
// writing anything.
class FileUserDefaults final : public UserDefaults {
public:
    // The largest preferences file that is read or written.
    static constexpr std::size_t maximumFileSize = 4 * 1024 * 1024;

    // `log` receives the sentence saying why the file was not read; without one it goes to the
    // system log of the application's "Persistence" category.
    explicit FileUserDefaults(std::filesystem::path file, std::shared_ptr<Logger> log = nullptr);
    ~FileUserDefaults() override;

    // $XDG_CONFIG_HOME/Corvane/defaults.json, or ~/.config/Corvane/defaults.json.
    static std::filesystem::path standardFile();

    void remove(std::string_view key) override;
    bool synchronize() override;
    std::optional<std::string> synchronizeFailure() const override;
    bool holdsKey(std::string_view key) const override;
    // The file as read is kept as an unreadable file is, before the next write.
    void keepReadValuesBeforeNextWrite() override;

protected:
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json stored) override;

private:
    struct Values;
    // Gives the file that could not be read its name of its own before the first write, and logs
    // it; throws, writing nothing, when it cannot. Called with the values' lock held.
    void keepUnreadFileOnce();
    std::filesystem::path file_;
    std::unique_ptr<Values> values_;
};

} // namespace corvane::platform
