/*
 * Checks that the application's settings survive as one JSON text under a single key of the user
 * defaults. The first tests use an in-memory fake whose values and count of synchronizations are
 * inspected directly and whose failures can be switched on. The later ones use the real defaults
 * file, closing and reopening it to stand for another run. Throughout, a load falls back to
 * default settings without touching what is stored, while a save clamps, stores, synchronizes and
 * verifies by reading back.
 */
#include "domain/json/Codec.hpp"
#include "platform/UserDefaults.hpp"
#include "storage/SettingsStore.hpp"
#include "storage/SystemFileError.hpp"
#include "tests/platform/files/FileTestSupport.hpp"
#include "tests/support/FakeUserDefaults.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::settingsStoreTests {
namespace {

using testing::FakeUserDefaults;

const std::string key(SettingsStore::key);

// These values lie within the permitted ranges, so saving and loading give them back unchanged.
AppSettings customised() {
    AppSettings settings;
    settings.countdownSeconds = 9;
    settings.pollSeconds = 4.5;
    settings.automationPaused = true;
    settings.codexContinuationThread = "thread-1";
    return settings;
}

TEST(SettingsStore, NothingStoredLoadsTheDefaultsWithoutCreatingTheKey) {
    FakeUserDefaults defaults;
    EXPECT_EQ(SettingsStore(defaults).load(), AppSettings());
    // A load must not write the defaults back, or a later change to them would not reach a user
    // who never saved.
    EXPECT_TRUE(defaults.values.empty());
    EXPECT_EQ(defaults.synchronizations, 0);
}

TEST(SettingsStore, DataThatDoesNotDecodeLoadsTheDefaultsAndStaysStored) {
    // Covers text that is not JSON, JSON of another shape and a field of the wrong type. One bad
    // field discards the whole value: no settings are taken from the rest.
    for (const std::string stored : {"", "not json", "[1,2]", R"({"countdownSeconds":"five"})", "null"}) {
        SCOPED_TRACE(stored);
        FakeUserDefaults defaults;
        defaults.values[key] = stored;
        EXPECT_EQ(SettingsStore(defaults).load(), AppSettings());
        // The stored text must outlive a load that could not use it.
        EXPECT_EQ(defaults.values[key], stored);
    }
}

TEST(SettingsStore, OutOfRangeValuesAreClampedOnLoadAndOnSave) {
    FakeUserDefaults defaults;
    const SettingsStore store(defaults);
    // Each value lies outside its range: 600 comes down to 60, 0.1 goes up to 1.0 and 0 up to 1.
    defaults.values[key] = R"({"countdownSeconds":600,"pollSeconds":0.1,"codexContinuationRetryMinutes":0})";
    const AppSettings loaded = store.load();
    EXPECT_EQ(loaded.countdownSeconds, 60);
    EXPECT_EQ(loaded.pollSeconds, 1.0);
    EXPECT_EQ(loaded.codexContinuationRetryMinutes, 1);

    AppSettings wide = customised();
    // Below the lower bound of 2, so the save has to raise it before storing.
    wide.countdownSeconds = 1;
    store.save(wide);
    // The compact JSON of the clamped value, which a load gives back unchanged.
    EXPECT_EQ(defaults.values[key], json::encodeText(wide.clamped()));
    EXPECT_EQ(store.load(), wide.clamped());
    EXPECT_EQ(store.load().countdownSeconds, 2);
    // The one save synchronizes once; the three loads do not.
    EXPECT_EQ(defaults.synchronizations, 1);
}

// A save can fail in two ways: synchronizing reports failure, or the text read back is not the
// text written. Either way the key must end up as it was before, and the caller gets an error.
TEST(SettingsStore, AFailedSaveRestoresWhatWasStoredAndThrows) {
    const struct {
        const char* name;
        bool failSynchronize;
        bool corruptReadBack;
        std::optional<std::string> previous;
    } cases[] = {
        {"synchronize fails, earlier data", true, false, R"({"countdownSeconds":7})"},
        {"synchronize fails, no earlier data", true, false, std::nullopt},
        {"read-back differs, earlier data", false, true, R"({"countdownSeconds":7})"},
        {"read-back differs, no earlier data", false, true, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeUserDefaults defaults;
        if (testCase.previous)
            defaults.values[key] = *testCase.previous;
        defaults.failSynchronize = testCase.failSynchronize;
        defaults.corruptReadBack = testCase.corruptReadBack;
        try {
            SettingsStore(defaults).save(customised());
            // Reached when save returns normally, which would hide the failure from the caller.
            ADD_FAILURE() << "the save did not throw";
        } catch (const SystemFileError& error) {
            EXPECT_EQ(error.code(), FileErrorCode::fileWriteUnknown);
            // Pins the number behind the name as well, so that renumbering the codes is noticed.
            EXPECT_EQ(static_cast<int>(error.code()), 512);
        }
        const auto found = defaults.values.find(key);
        if (testCase.previous) {
            ASSERT_NE(found, defaults.values.end());
            EXPECT_EQ(found->second, *testCase.previous);
        } else {
            // With nothing stored before, restoring means removing the key, not leaving an empty
            // text under it.
            EXPECT_EQ(found, defaults.values.end());
        }
        // Putting the old value back does not synchronize a second time.
        EXPECT_EQ(defaults.synchronizations, 1);
    }
}

TEST(SettingsStore, SavedSettingsLoadFromTheDefaultsFileInALaterRun) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "config/Corvane/defaults.json";
    {
        // This object is gone before the file is opened again, so the second one can get the
        // settings from disk alone. The test does not synchronize itself; save has to do it, and
        // the missing folders have to be created on the way.
        platform::FileUserDefaults defaults(file);
        SettingsStore(defaults).save(customised());
    }
    platform::FileUserDefaults reopened(file);
    EXPECT_EQ(SettingsStore(reopened).load(), customised());
}

TEST(SettingsStore, SettingsStillLoadBesideTypedPreferencesInTheSameFile) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "config/Corvane/defaults.json";
    {
        platform::FileUserDefaults defaults(file);
        SettingsStore(defaults).save(customised());
        defaults.setBoolean("flag", true);
        defaults.setInteger("count", 3);
        defaults.setStringArray("list", {"a"});
        defaults.setStringDictionary("map", {{"k", "v"}});
        // Needed here because the typed values were set after the save, whose own synchronize did
        // not cover them.
        ASSERT_TRUE(defaults.synchronize());
    }
    platform::FileUserDefaults reopened(file);
    EXPECT_EQ(SettingsStore(reopened).load(), customised());
    // The settings stay one JSON text under their key, as earlier versions wrote them.
    EXPECT_EQ(reopened.string(key), json::encodeText(customised().clamped()));
    EXPECT_EQ(reopened.integer("count"), 3);
}

TEST(SettingsStore, SettingsThatCannotBeReadAreKeptBesideTheFileBeforeTheNextSave) {
    // Makes a step that stores the given text under the settings key. The text is captured by copy
    // because the step is run after this call has returned.
    const auto text = [](std::string stored) {
        return [stored](platform::UserDefaults& defaults) { defaults.setString(key, stored); };
    };
    // Each case puts something under the settings key that does not decode as settings, either as
    // unusable text or as a value of another type.
    const struct {
        const char* name;
        std::function<void(platform::UserDefaults&)> store;
    } cases[] = {
        {"text nested far too deep", text(std::string(100000, '[') + std::string(100000, ']'))},
        {"text of the wrong shape", text(R"({"countdownSeconds":"three"})")},
        // Values of another kind than text, as another program or a hand edit may leave them.
        {"a number", [](platform::UserDefaults& defaults) { defaults.setInteger(key, 9); }},
        {"an object",
         [](platform::UserDefaults& defaults) {
             defaults.setStringDictionary(key, {{"countdownSeconds", "9"}});
         }},
        {"a list", [](platform::UserDefaults& defaults) { defaults.setStringArray(key, {"9"}); }},
        {"a flag", [](platform::UserDefaults& defaults) { defaults.setBoolean(key, true); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        testing::TemporaryDirectory folder;
        const auto file = folder / "config/Corvane/defaults.json";
        std::string original;
        {
            platform::FileUserDefaults defaults(file, std::make_shared<testing::RecordingLogger>());
            each.store(defaults);
            // An unrelated key in the same file, which has to survive the rescue of the settings
            // and the save.
            defaults.setInteger("other", 3);
            ASSERT_TRUE(defaults.synchronize());
            // The file's bytes after synchronizing, for comparison with the copy that is set
            // aside.
            original = platform::testing::contentOf(file);
        }
        platform::FileUserDefaults reopened(file, std::make_shared<testing::RecordingLogger>());
        // The load gives the defaults. Load and save each use a new store, so the save cannot
        // depend on anything the first store remembered.
        EXPECT_EQ(SettingsStore(reopened).load(), AppSettings());
        SettingsStore(reopened).save(customised());

        // The copy is of the whole file, byte for byte, not just of the settings value. Without it
        // the save would destroy the last trace of what the user had.
        EXPECT_EQ(platform::testing::contentOf(file.parent_path() / "defaults-unreadable.json"), original);
        // A third opening shows that the new settings reached the disk and are readable again.
        platform::FileUserDefaults later(file, std::make_shared<testing::RecordingLogger>());
        EXPECT_EQ(SettingsStore(later).load(), customised());
        EXPECT_EQ(later.integer("other"), 3);
    }
}

} // namespace
} // namespace corvane::settingsStoreTests
