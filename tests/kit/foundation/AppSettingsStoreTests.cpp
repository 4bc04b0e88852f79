/*
 * Exercises the typed settings store against a real preferences file in a temporary home folder.
 * Each enum key stands for the text its value is stored under, and the store reads and writes
 * through a shared defaults object that keeps the values in one JSON file. The file's place
 * depends on the environment, so the fixture redirects it before any store is opened. Opening a
 * second store then shows what reached the disk, while other tests plant JSON of unexpected kinds
 * or block the folder to pin down what reads and failed writes answer.
 */
#include "kit/foundation/AppSettingsStore.hpp"
#include "platform/UserDefaults.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/describe/enum.hpp>
#include <fstream>
#include <gtest/gtest.h>

namespace corvane {

enum class ExampleKey { launchCount, showsHints, recentFolders, folderNames, lastAccount };
BOOST_DESCRIBE_ENUM(ExampleKey, launchCount, showsHints, recentFolders, folderNames, lastAccount)

template <>
struct EnumRawTexts<ExampleKey> {
    // Matched to the enumerators by position, so a new or moved key needs its text at the same
    // index. These texts are also the keys in the file: changing one would leave values stored
    // under the old text unread.
    static constexpr std::string_view texts[] = {"example.launchCount", "example.showsHints",
                                                 "example.recentFolders", "example.folderNames",
                                                 "example.lastAccount"};
};

} // namespace corvane

namespace corvane::appSettingsStoreTests {
namespace {

// Preferences in the standard file of a temporary home folder.
struct SettingsStoreFixture : ::testing::Test {
    // Must come before the variables, since HOME's value is built from its path. Being first, it
    // is also destroyed last.
    testing::TemporaryDirectory home;
    testing::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    // Left unset so that the file falls under .config in HOME; a value from the machine running
    // the tests could send it elsewhere.
    testing::ScopedEnvironment configVariable{"XDG_CONFIG_HOME", std::nullopt};

    // Makes a new defaults object over the same file on each call, so two stores opened this way
    // are tied together by the disk and not by a common object.
    std::shared_ptr<platform::UserDefaults> openDefaults() const {
        return std::make_shared<platform::FileUserDefaults>(platform::FileUserDefaults::standardFile());
    }
    AppSettingsStore<ExampleKey> openStore() const { return AppSettingsStore<ExampleKey>(openDefaults()); }

    // Leaves the preferences file holding exactly this JSON.
    void writeFile(const std::string& json) const {
        const auto file = platform::FileUserDefaults::standardFile();
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary, so the text is flushed and the file closed when this
        // statement ends, before a store reads it. A stream creates no folders, which is why they
        // are made first.
        std::ofstream(file) << json;
    }
};

TEST_F(SettingsStoreFixture, ValuesLiveInTheHomesPreferencesFileAndPersistAcrossStores) {
    auto store = openStore();
    EXPECT_TRUE(store.setString(ExampleKey::lastAccount, "ana@example.com"));
    EXPECT_TRUE(store.setBoolean(ExampleKey::showsHints, false));
    EXPECT_TRUE(store.setInteger(ExampleKey::launchCount, -42));
    EXPECT_TRUE(store.setStringArray(ExampleKey::recentFolders, {"/a", "", "/b"}));
    EXPECT_TRUE(store.setStringDictionary(ExampleKey::folderNames, {{"/a", "Alpha"}, {"/b", ""}}));
    EXPECT_TRUE(std::filesystem::exists(home / ".config/Corvane/defaults.json"));

    // Opened while the first store is still alive, so the values must have been written by the
    // setters themselves and not on its destruction.
    const auto reopened = openStore();
    EXPECT_EQ(reopened.string(ExampleKey::lastAccount), "ana@example.com");
    EXPECT_FALSE(reopened.boolean(ExampleKey::showsHints, true)); // a stored false is false
    EXPECT_EQ(reopened.integer(ExampleKey::launchCount), -42);
    EXPECT_EQ(reopened.stringArray(ExampleKey::recentFolders), (std::vector<std::string>{"/a", "", "/b"}));
    EXPECT_EQ(reopened.stringDictionary(ExampleKey::folderNames),
              (std::map<std::string, std::string>{{"/a", "Alpha"}, {"/b", ""}}));

    // Removing, directly or by storing no text, leaves nothing behind.
    EXPECT_TRUE(store.setString(ExampleKey::lastAccount, std::nullopt));
    EXPECT_TRUE(store.remove(ExampleKey::launchCount));
    const auto emptied = openStore();
    EXPECT_FALSE(emptied.string(ExampleKey::lastAccount));
    EXPECT_FALSE(emptied.integer(ExampleKey::launchCount));
}

TEST_F(SettingsStoreFixture, NothingStoredReadsAsTheDefaultOrEmpty) {
    const auto store = openStore();
    EXPECT_FALSE(store.string(ExampleKey::lastAccount));
    EXPECT_TRUE(store.boolean(ExampleKey::showsHints, true));
    EXPECT_FALSE(store.boolean(ExampleKey::showsHints, false));
    EXPECT_FALSE(store.integer(ExampleKey::launchCount));
    EXPECT_TRUE(store.stringArray(ExampleKey::recentFolders).empty());
    EXPECT_TRUE(store.stringDictionary(ExampleKey::folderNames).empty());
}

TEST_F(SettingsStoreFixture, StoredValuesOfAnotherKindReadAsThePlatformReadsThem) {
    // Each value is read through all five getters. Fractions are cut toward zero, so 2.9 gives 2
    // and -2.9 gives -2, while 1e300 does not fit 64 bits and gives 0, though as a flag it is
    // still true. A text can be a number and yet no true flag, as "+17" shows. Lists and maps are
    // read whole or not at all: one number among the texts empties them. Only null gives no
    // integer; the other unreadable kinds give 0.
    const struct {
        const char* stored;
        bool flag; // read with the default true
        std::optional<std::int64_t> integer;
        std::optional<std::string> text;
        std::vector<std::string> list;
        std::map<std::string, std::string> map;
    } cases[] = {
        {"true", true, 1, std::nullopt, {}, {}},
        {"0", false, 0, std::nullopt, {}, {}},
        {"2.9", true, 2, std::nullopt, {}, {}},
        {"-2.9", true, -2, std::nullopt, {}, {}},
        {"1e300", true, 0, std::nullopt, {}, {}},
        {R"("YES")", true, 0, "YES", {}, {}},
        {R"("no")", false, 0, "no", {}, {}},
        {R"("1")", true, 1, "1", {}, {}},
        {R"("+17")", false, 17, "+17", {}, {}},
        {R"(" 17")", false, 0, " 17", {}, {}},
        {R"("maybe")", false, 0, "maybe", {}, {}},
        {R"(["a", "b"])", false, 0, std::nullopt, {"a", "b"}, {}},
        {R"(["a", 1])", false, 0, std::nullopt, {}, {}},
        {R"({"a": "x"})", false, 0, std::nullopt, {}, {{"a", "x"}}},
        {R"({"a": "x", "b": 1})", false, 0, std::nullopt, {}, {}}, // one numeric value spoils the map
        {"null", true, std::nullopt, std::nullopt, {}, {}},        // as good as nothing stored
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.stored);
        writeFile(std::string(R"({"example.showsHints": )") + testCase.stored + "}");
        const auto store = openStore();
        // One key serves for every kind because the getter, not the key, decides how the stored
        // value is read.
        constexpr auto key = ExampleKey::showsHints;
        EXPECT_EQ(store.boolean(key, true), testCase.flag);
        EXPECT_EQ(store.integer(key), testCase.integer);
        EXPECT_EQ(store.string(key), testCase.text);
        EXPECT_EQ(store.stringArray(key), testCase.list);
        EXPECT_EQ(store.stringDictionary(key), testCase.map);
    }
}

TEST_F(SettingsStoreFixture, TheMigrationRunsOnceOnTheStoresDefaultsBeforeConstructionReturns) {
    // Held here so that the callback can compare addresses: the migration must get the very object
    // the store will use, not a second one over the same file.
    const auto defaults = openDefaults();
    int runs = 0;
    AppSettingsStore<ExampleKey> store(defaults, [&](platform::UserDefaults& migrated) {
        ++runs;
        EXPECT_EQ(&migrated, defaults.get());
        // Written under the raw text, past the store; reading it back through launchCount shows
        // that both name the same entry.
        migrated.setInteger("example.launchCount", 7);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(store.integer(ExampleKey::launchCount), 7);
    EXPECT_TRUE(store.setBoolean(ExampleKey::showsHints, true));
    EXPECT_EQ(store.stringArray(ExampleKey::recentFolders), std::vector<std::string>{});
    EXPECT_EQ(runs, 1);
}

TEST_F(SettingsStoreFixture, AChangeThatCannotReachTheDiskAnswersFalse) {
    // A file where the preferences' folder should be.
    std::filesystem::create_directories(home / ".config");
    std::ofstream(home / ".config/Corvane") << "in the way";
    auto store = openStore();
    EXPECT_FALSE(store.setInteger(ExampleKey::launchCount, 3));
    EXPECT_EQ(store.integer(ExampleKey::launchCount), 3); // kept in memory for a later write
    // The byte 0xFF never occurs in UTF-8, so this text has no JSON form. Unlike the integer
    // above, it is not kept in memory either.
    EXPECT_FALSE(store.setString(ExampleKey::lastAccount, std::string("\xff")));
    EXPECT_FALSE(store.string(ExampleKey::lastAccount));
}

} // namespace
} // namespace corvane::appSettingsStoreTests
