/*
 * Reads and writes settings through one shared UserDefaults object under text keys. Reads go
 * straight to it and turn missing or unreadable values into defaults, while each setter wraps its
 * change in a callback for store(), which applies it and then synchronizes to disk.
 */
#include "kit/foundation/AppSettingsStore.hpp"

#include "platform/UserDefaults.hpp"

#include <stdexcept>

namespace corvane {

UntypedSettingsStore::UntypedSettingsStore(std::shared_ptr<platform::UserDefaults> defaults,
                                           const Migration& migration)
    : defaults_(std::move(defaults)) {
    // An empty std::function would throw when called, so it is skipped. The callback gets
    // `defaults_` because the `defaults` parameter has already been moved from.
    if (migration)
        migration(*defaults_);
}

std::optional<std::string> UntypedSettingsStore::string(std::string_view key) const {
    return defaults_->string(key);
}

bool UntypedSettingsStore::boolean(std::string_view key, bool fallback) const {
    if (!defaults_->contains(key))
        return fallback;
    // The fallback covers only an absent key: with a fallback of true, a stored value that cannot
    // be read as a flag still gives false.
    return defaults_->boolean(key).value_or(false);
}

std::optional<std::int64_t> UntypedSettingsStore::integer(std::string_view key) const {
    if (!defaults_->contains(key))
        return std::nullopt;
    return defaults_->integer(key).value_or(0);
}

std::vector<std::string> UntypedSettingsStore::stringArray(std::string_view key) const {
    return defaults_->stringArray(key).value_or(std::vector<std::string>{});
}

std::map<std::string, std::string> UntypedSettingsStore::stringDictionary(std::string_view key) const {
    return defaults_->stringDictionary(key).value_or(std::map<std::string, std::string>{});
}

bool UntypedSettingsStore::setString(std::string_view key, const std::optional<std::string>& text) {
    // Absent text goes through remove(), and so through store(), which means the removal is
    // synchronized like any other change.
    if (!text)
        return remove(key);
    return store([&](platform::UserDefaults& defaults) { defaults.setString(key, *text); });
}

bool UntypedSettingsStore::setBoolean(std::string_view key, bool flag) {
    return store([&](platform::UserDefaults& defaults) { defaults.setBoolean(key, flag); });
}

bool UntypedSettingsStore::setInteger(std::string_view key, std::int64_t number) {
    return store([&](platform::UserDefaults& defaults) { defaults.setInteger(key, number); });
}

bool UntypedSettingsStore::setStringArray(std::string_view key, const std::vector<std::string>& texts) {
    return store([&](platform::UserDefaults& defaults) { defaults.setStringArray(key, texts); });
}

bool UntypedSettingsStore::setStringDictionary(std::string_view key,
                                               const std::map<std::string, std::string>& texts) {
    return store([&](platform::UserDefaults& defaults) { defaults.setStringDictionary(key, texts); });
}

bool UntypedSettingsStore::remove(std::string_view key) {
    return store([&](platform::UserDefaults& defaults) { defaults.remove(key); });
}

bool UntypedSettingsStore::store(const std::function<void(platform::UserDefaults&)>& change) {
    try {
        // Only the change is inside the try, so an exception from synchronize() is not mistaken
        // for rejected text.
        change(*defaults_);
    } catch (const std::invalid_argument&) {
        return false; // a text that is not UTF-8: nothing changed
    }
    return defaults_->synchronize();
}

} // namespace corvane
