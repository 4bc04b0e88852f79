#include "storage/SettingsStore.hpp"

#include "domain/json/Codec.hpp"
#include "domain/json/JsonError.hpp"
#include "platform/UserDefaults.hpp"
#include "storage/SystemFileError.hpp"

namespace corvane {

AppSettings SettingsStore::load() const {
    const auto data = defaults().data(key);
    if (!data) {
        // A value of another kind than text (a number, an object, null) cannot be read either:
        // it is kept as unreadable text is, not lost to the next save.
        if (defaults().holdsKey(key))
            defaults().keepReadValuesBeforeNextWrite();
        return AppSettings();
    }
    try {
        return json::decodeText<AppSettings>(*data).clamped();
    } catch (const json::DecodingError&) {
        // The text stays where it is until a save replaces it; the file holding it is kept first.
        defaults().keepReadValuesBeforeNextWrite();
        return AppSettings();
    }
}

void SettingsStore::save(const AppSettings& settings) const {
    const std::string data = json::encodeText(settings.clamped());
    platform::UserDefaults& store = defaults();
    const auto previous = store.data(key);
    store.setData(key, data);
    if (store.synchronize() && store.data(key) == data)
        return;
    // Put the previous value back, in memory only: writing it to disk could fail the same way.
    if (previous) {
        store.setData(key, *previous);
    } else {
        store.remove(key);
    }
    // The defaults keep their file to themselves: the sentence of what went wrong names it, when
    // they tell it.
    if (const std::optional<std::string> failure = store.synchronizeFailure())
        throw SystemFileError(FileErrorCode::fileWriteUnknown, "The settings couldn’t be saved: " + *failure,
                              std::nullopt);
    throw SystemFileError(FileErrorCode::fileWriteUnknown);
}

} // namespace corvane
