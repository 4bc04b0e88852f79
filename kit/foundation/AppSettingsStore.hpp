#pragma once

#include "domain/core/EnumText.hpp"

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace platform {
class UserDefaults;
}

// The text a settings key stands for: the raw text of a described enumeration, or the `rawValue`
// of a text wrapper.
template <class Key>
concept SettingsKey = DescribedEnum<Key> || requires(const Key& key) {
    { key.rawValue } -> std::convertible_to<std::string_view>;
};

// The part of AppSettingsStore that does not depend on the key type, keyed by text.
class UntypedSettingsStore {
public:
    using Migration = std::function<void(platform::UserDefaults&)>;

    UntypedSettingsStore(std::shared_ptr<platform::UserDefaults> defaults, const Migration& migration);

    std::optional<std::string> string(std::string_view key) const;
    bool boolean(std::string_view key, bool fallback) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::vector<std::string> stringArray(std::string_view key) const;
    std::map<std::string, std::string> stringDictionary(std::string_view key) const;

    bool setString(std::string_view key, const std::optional<std::string>& text);
    bool setBoolean(std::string_view key, bool flag);
    bool setInteger(std::string_view key, std::int64_t number);
    bool setStringArray(std::string_view key, const std::vector<std::string>& texts);
    bool setStringDictionary(std::string_view key, const std::map<std::string, std::string>& texts);
    bool remove(std::string_view key);

private:
    // Runs the change and writes the preferences to disk.
    bool store(const std::function<void(platform::UserDefaults&)>& change);

    std::shared_ptr<platform::UserDefaults> defaults_;
};

// Typed access to the user's preferences under the keys of one key type, each stored under its
// raw text. Reading never fails: a key that holds nothing, or a value of another kind, reads as
// described at each reading. Every change is written to disk at once; a change answers false when
// it could not be stored there (the value then stays in memory for the next write) or when a text
// is not UTF-8 (nothing changes). It has no lock of its own: it is as safe to share between threads
// as its preferences are (FileUserDefaults is).
template <SettingsKey Key>
class AppSettingsStore {
public:
    using Migration = UntypedSettingsStore::Migration;

    // The migration, when given, runs once, on `defaults`, before the constructor returns.
    explicit AppSettingsStore(std::shared_ptr<platform::UserDefaults> defaults,
                              const Migration& migration = {})
        : store_(std::move(defaults), migration) {}

    // The text stored under the key; nothing when the key holds no text.
    std::optional<std::string> string(Key key) const { return store_.string(text(key)); }
    // `fallback` when nothing at all is stored under the key; otherwise the stored value read as a
    // flag (see platform::UserDefaults), false when it cannot be.
    bool boolean(Key key, bool fallback) const { return store_.boolean(text(key), fallback); }
    // Nothing when nothing is stored under the key; otherwise the stored value read as an integer
    // (see platform::UserDefaults), 0 when it cannot be.
    std::optional<std::int64_t> integer(Key key) const { return store_.integer(text(key)); }
    // The stored list of texts; empty when the key holds nothing or anything but a list of texts.
    std::vector<std::string> stringArray(Key key) const { return store_.stringArray(text(key)); }
    // The stored map of texts; empty when the key holds nothing, no map, or a map with any value
    // that is not a text.
    std::map<std::string, std::string> stringDictionary(Key key) const {
        return store_.stringDictionary(text(key));
    }

    // Stores the text; nothing removes the key.
    bool setString(Key key, const std::optional<std::string>& value) {
        return store_.setString(text(key), value);
    }
    bool setBoolean(Key key, bool value) { return store_.setBoolean(text(key), value); }
    bool setInteger(Key key, std::int64_t value) { return store_.setInteger(text(key), value); }
    bool setStringArray(Key key, const std::vector<std::string>& value) {
        return store_.setStringArray(text(key), value);
    }
    bool setStringDictionary(Key key, const std::map<std::string, std::string>& value) {
        return store_.setStringDictionary(text(key), value);
    }
    bool remove(Key key) { return store_.remove(text(key)); }

private:
    static std::string_view text(const Key& key) {
        if constexpr (DescribedEnum<Key>) {
            return enumText(key);
        } else {
            return key.rawValue;
        }
    }

    UntypedSettingsStore store_;
};

} // namespace corvane
