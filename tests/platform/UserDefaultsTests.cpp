/*
 * Runs FileUserDefaults against real files in temporary directories. The tests set values, call
 * synchronize, and then judge the outcome through a second object on the same path, the raw file
 * text or the parsed JSON. Two table-driven tests first plant a file or folder that must be
 * refused, then use a recording logger to count the lines logged and match their text. File
 * permissions, key order and leftover files are checked as well as the values.
 */
#include "platform/UserDefaults.hpp"
#include "tests/support/RecordingLogger.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::platform::userDefaultsTests {
namespace {

TEST(FileUserDefaults, KeepsDataAcrossInstancesInAPrivateFile) {
    corvane::testing::TemporaryDirectory folder;
    // Nothing here creates config or Corvane, so the successful synchronize below also shows that
    // missing parent folders get made.
    const auto file = folder / "config/Corvane/defaults.json";
    {
        // This object ends with its scope before the next one opens the path, so the second can
        // only get its values from the file.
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
    // The mask drops the file type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner and nothing to group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileUserDefaults, ADamagedFileReadsAsEmptyAndOtherValuesAreNotData) {
    corvane::testing::TemporaryDirectory folder;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream(folder / "bad.json") << "{not json";
    EXPECT_FALSE(FileUserDefaults(folder / "bad.json").data("settings.v2"));
    // Well-formed JSON this time, but the value is a number, and data gives back only what is
    // stored as a string.
    std::ofstream(folder / "number.json") << R"({"settings.v2": 5})";
    EXPECT_FALSE(FileUserDefaults(folder / "number.json").data("settings.v2"));
}

TEST(FileUserDefaults, SynchronizeReportsAFailedWrite) {
    corvane::testing::TemporaryDirectory folder;
    // A regular file in the place of the parent folder makes the path impossible to create,
    // whatever rights the test runs with.
    std::ofstream(folder / "blocker") << "a file where the folder should be";
    FileUserDefaults defaults(folder / "blocker/defaults.json");
    defaults.setData("k", "v");
    EXPECT_FALSE(defaults.synchronize());
    // The byte 0xff cannot occur in UTF-8 text, and the setter itself refuses it rather than
    // leaving the failure to the next save.
    EXPECT_THROW(defaults.setData("k", "\xff"), std::invalid_argument);
}

TEST(FileUserDefaults, TypedValuesAreStoredAsNativeJSONBesideData) {
    corvane::testing::TemporaryDirectory folder;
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
    // Data is stored as a string with its quotes escaped, not as a nested object. Comparing parsed
    // values leaves key order and spacing out of the check.
    EXPECT_EQ(stored, nlohmann::json::parse(R"({"settings.v2": "{\"countdownSeconds\":7}", "text": "é",
        "flag": true, "count": -3, "list": ["a", "b"], "map": {"k": "v"}})"));

    // Each reading takes its own kind, or a value it can read as its kind, and nothing else.
    EXPECT_EQ(defaults.data("settings.v2"), R"({"countdownSeconds":7})");
    // Numbers and booleans convert both ways: -3 is not zero and so reads as true, and true reads
    // as 1.
    EXPECT_EQ(defaults.boolean("count"), true);
    EXPECT_EQ(defaults.integer("flag"), 1);
    EXPECT_FALSE(defaults.boolean("text"));
    EXPECT_FALSE(defaults.integer("list"));
    // The conversion stops at text: -3 is not handed out as the string "-3".
    EXPECT_FALSE(defaults.string("count"));
    EXPECT_FALSE(defaults.stringArray("map"));
    EXPECT_FALSE(defaults.stringDictionary("list"));
    EXPECT_TRUE(defaults.contains("list"));
    EXPECT_FALSE(defaults.contains("missing"));
    EXPECT_THROW(defaults.setStringArray("list", {"\xff"}), std::invalid_argument);
    // The setter that threw has left the earlier list untouched.
    EXPECT_EQ(defaults.stringArray("list"), (std::vector<std::string>{"a", "b"}));
}

// Reads the bytes unchanged, without newline translation. A file that cannot be opened gives an
// empty string, so a missing file fails a comparison with non-empty text.
std::string fileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

std::vector<std::filesystem::path> entriesOf(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        entries.push_back(entry.path().filename());
    // Directory iteration has no defined order, so the names are sorted to make the comparison
    // repeatable.
    std::ranges::sort(entries);
    return entries;
}

TEST(FileUserDefaults, AFileItCannotReadSafelyGivesTheDefaultsWithOneLogLineAndIsKeptBesideTheSave) {
    // The brackets balance, so the text is valid JSON and only its depth, far above 512, can be
    // the reason to refuse it.
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const struct {
        const char* name;
        std::string text;
        std::string logged;
    } cases[] = {
        {"nested 100,000 levels deep", R"({"settings.v2":"{}","other":)" + nested + "}",
         "is not valid JSON or nests deeper than 512 levels"},
        {"over the size limit",
         R"({"settings.v2":"{}","other":")" + std::string(FileUserDefaults::maximumFileSize, 'x') + "\"}",
         "is larger than the allowed size"},
        {"not an object", "[1]", "does not hold a JSON object"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        corvane::testing::TemporaryDirectory folder;
        const auto file = folder / "defaults.json";
        std::ofstream(file) << testCase.text;
        const auto log = std::make_shared<corvane::testing::RecordingLogger>();

        FileUserDefaults defaults(file, log);
        // In the first two cases this key stands ahead of the offending part, so its absence shows
        // that nothing is salvaged from a refused file.
        EXPECT_FALSE(defaults.contains("settings.v2"));
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_EQ(log->lines[0].first, LogLevel::error);
        EXPECT_NE(log->lines[0].second.find(file.string()), std::string::npos) << log->lines[0].second;
        EXPECT_NE(log->lines[0].second.find(testCase.logged), std::string::npos) << log->lines[0].second;

        // Saving must not destroy the refused text: it has to turn up unchanged under the second
        // name while the new value takes the original path.
        defaults.setData("settings.v2", "{}");
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(FileUserDefaults(file, log).data("settings.v2"), "{}");
        const auto kept = folder / "defaults-unreadable.json";
        EXPECT_EQ(fileText(kept), testCase.text);
        // One line came from loading and one from keeping the old file. The count also covers the
        // rereading just above, which must add none.
        ASSERT_EQ(log->lines.size(), 2u);
        EXPECT_NE(log->lines[1].second.find(kept.string()), std::string::npos) << log->lines[1].second;

        // The next unreadable file gets a name of its own; the first one kept stays as it was.
        std::ofstream(file, std::ios::trunc) << "damaged again";
        FileUserDefaults again(file, log);
        again.setBoolean("flag", true);
        ASSERT_TRUE(again.synchronize());
        EXPECT_EQ(fileText(folder / "defaults-unreadable-2.json"), "damaged again");
        EXPECT_EQ(fileText(kept), testCase.text);
        EXPECT_EQ(FileUserDefaults(file, log).boolean("flag"), true);
    }
}

TEST(FileUserDefaults, KeepsWhatItDoesNotKnowAsItWasWhenItSaves) {
    corvane::testing::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    // The keys are deliberately not alphabetical, neither at the top nor inside zeta, so any
    // sorting on the way through would show.
    std::ofstream(file) << R"({"zeta":{"b":[1,2.5,null],"a":"x"},"settings.v2":"{}","alpha":true})";
    FileUserDefaults defaults(file);
    defaults.setData("settings.v2", R"({"countdownSeconds":7})");
    defaults.setBoolean("new", true);
    ASSERT_TRUE(defaults.synchronize());
    // The ordered type keeps keys as they stand in the file, where the plain json type would sort
    // them and hide a change. The replaced value stays in second place and the new key goes last.
    EXPECT_EQ(nlohmann::ordered_json::parse(fileText(file)).dump(),
              R"({"zeta":{"b":[1,2.5,null],"a":"x"},"settings.v2":"{\"countdownSeconds\":7}","alpha":true,)"
              R"("new":true})");
}

TEST(FileUserDefaults, NeverReadsOrWritesThroughASymbolicLinkOrAFolderOthersCanChange) {
    // Holds false where the test later saves true, so a write that got through to the target would
    // change its text.
    const std::string stored = R"({"settings.v2":"{\"automationPaused\":false}"})";
    const struct {
        const char* name;
        // Sets up the bad path before the object under test is built. The folder does not exist
        // until this runs; the target already holds a valid file.
        std::function<void(const std::filesystem::path& folder, const std::filesystem::path& target)> plant;
        std::string logged;
    } cases[] = {
        {"folder is a link",
         [](const auto& folder, const auto& target) {
             std::filesystem::create_directory_symlink(target, folder);
         },
         "is a symbolic link"},
        {"file is a link",
         [](const auto& folder, const auto& target) {
             std::filesystem::create_directory(folder);
             std::filesystem::create_symlink(target / "defaults.json", folder / "defaults.json");
         },
         "is a symbolic link"},
        {"folder others can write",
         [](const auto& folder, const auto&) {
             std::filesystem::create_directory(folder);
             // The mode given at creation is narrowed by the process umask, so write access for
             // others has to be set explicitly.
             std::filesystem::permissions(folder, std::filesystem::perms(0777));
         },
         "can be written by other users"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        corvane::testing::TemporaryDirectory home;
        const auto folder = home / "Corvane";
        const auto target = home / "elsewhere";
        std::filesystem::create_directory(target);
        std::ofstream(target / "defaults.json") << stored;
        testCase.plant(folder, target);
        const auto log = std::make_shared<corvane::testing::RecordingLogger>();

        FileUserDefaults defaults(folder / "defaults.json", log);
        // In the two link cases the target does hold this key, so its absence means the link was
        // not followed. In the third the folder is empty, and the log line below tells the cases
        // apart.
        EXPECT_FALSE(defaults.contains("settings.v2"));
        ASSERT_EQ(log->lines.size(), 1u);
        EXPECT_NE(log->lines[0].second.find(testCase.logged), std::string::npos) << log->lines[0].second;

        defaults.setData("settings.v2", R"({"automationPaused":true})");
        EXPECT_FALSE(defaults.synchronize());
        // Exactly one entry means that no temporary file or kept copy was left behind the link
        // either.
        EXPECT_EQ(entriesOf(target), std::vector<std::filesystem::path>{"defaults.json"});
        EXPECT_EQ(fileText(target / "defaults.json"), stored);
    }
}

} // namespace
} // namespace corvane::platform::userDefaultsTests
