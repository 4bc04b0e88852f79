#pragma once

#include "domain/approval/AppSettings.hpp"

#include <functional>
#include <string_view>

namespace corvane {

namespace platform {
class UserDefaults;
}

// The user's settings, kept as the compact JSON of AppSettings under one key of the user
// defaults. Loading never fails; a save is confirmed by reading it back and otherwise undone.
// The store refers to the defaults it was given, which must outlive it.
class SettingsStore {
public:
    static constexpr std::string_view key = "settings.v2";

    explicit SettingsStore(platform::UserDefaults& defaults)
        : defaults_(defaults) {}

    // The stored settings within their ranges; the defaults when none are stored, or when the
    // stored data does not decode or the key holds a value of another kind than data: that is
    // left as it is and kept by the defaults before their next write (FileUserDefaults:
    // "defaults-unreadable.json" beside the file).
    AppSettings load() const;

    // Stores the settings within their ranges and writes them to disk. When writing fails or the
    // value read back differs, the previous data (or its absence) is put back in memory and
    // SystemFileError fileWriteUnknown is thrown, its sentence saying what is wrong with the file
    // when the defaults tell it (UserDefaults::synchronizeFailure).
    void save(const AppSettings& settings) const;

    platform::UserDefaults& defaults() const { return defaults_; }

private:
    std::reference_wrapper<platform::UserDefaults> defaults_;
};

} // namespace corvane
