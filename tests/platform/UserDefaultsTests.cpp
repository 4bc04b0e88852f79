#include "platform/UserDefaults.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::platform {
namespace {

TEST(FileUserDefaults, KeepsDataAcrossInstancesInAPrivateFile) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "config/Corvane/defaults.json";
    {
        FileUserDefaults defaults(file);
        EXPECT_FALSE(defaults.data("settings.v2"));
        defaults.setData("settings.v2", R"({"countdownSeconds":7})");
        defaults.setData("other", "x");
        defaults.remove("other");
        EXPECT_TRUE(defaults.synchronize());
    }
    FileUserDefaults reopened(file);
    EXPECT_EQ(reopened.data("settings.v2"), R"({"countdownSeconds":7})");
    EXPECT_FALSE(reopened.data("other"));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileUserDefaults, ADamagedFileReadsAsEmptyAndOtherValuesAreNotData) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "bad.json") << "{not json";
    EXPECT_FALSE(FileUserDefaults(folder / "bad.json").data("settings.v2"));
    std::ofstream(folder / "number.json") << R"({"settings.v2": 5})";
    EXPECT_FALSE(FileUserDefaults(folder / "number.json").data("settings.v2"));
}

TEST(FileUserDefaults, SynchronizeReportsAFailedWrite) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    FileUserDefaults defaults(folder / "blocker/defaults.json");
    defaults.setData("k", "v");
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_THROW(defaults.setData("k", "\xff"), std::invalid_argument);
}

TEST(FileUserDefaults, TypedValuesAreStoredAsNativeJSONBesideData) {
    testing::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    FileUserDefaults defaults(file);
    defaults.setData("settings.v2", R"({"countdownSeconds":7})");
    defaults.setString("text", "é");
    defaults.setBoolean("flag", true);
    defaults.setInteger("count", -3);
    defaults.setStringArray("list", {"a", "b"});
    defaults.setStringDictionary("map", {{"k", "v"}});
    ASSERT_TRUE(defaults.synchronize());

    std::ifstream stream(file);
    const auto stored = nlohmann::json::parse(stream);
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"settings.v2": "{\"countdownSeconds\":7}", "text": "é",
        "flag": true, "count": -3, "list": ["a", "b"], "map": {"k": "v"}})"));

    // Each reading takes its own kind, or a value it can read as its kind, and nothing else.
    EXPECT_EQ(defaults.data("settings.v2"), R"({"countdownSeconds":7})");
    EXPECT_EQ(defaults.boolean("count"), true);
    EXPECT_EQ(defaults.integer("flag"), 1);
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.integer("list"));
    EXPECT_FALSE(defaults.string("count"));
    EXPECT_FALSE(defaults.stringArray("map"));
    EXPECT_FALSE(defaults.stringDictionary("list"));
    EXPECT_TRUE(defaults.contains("list"));
    EXPECT_FALSE(defaults.contains("missing"));
    EXPECT_THROW(defaults.setStringArray("list", {"\xff"}), std::invalid_argument);
    EXPECT_EQ(defaults.stringArray("list"), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace corvane::platform
